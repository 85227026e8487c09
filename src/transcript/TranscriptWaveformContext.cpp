#include "transcript/TranscriptWaveformContext.h"

#include "timeline/ClockIdentity.h"

#include <QStringList>

#include <charconv>

namespace morvane {

namespace {

// The shortest text that reads back as the same number, with ".0" added when it has no
// fraction, exponent or infinity of its own (2 → "2.0").
QString bound(double value) {
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    QString result = QString::fromLatin1(text, written.ptr - text);
    if (!result.contains(QLatin1Char('.')) && !result.contains(QLatin1Char('e')) &&
        !result.contains(QStringLiteral("inf")))
        result += QStringLiteral(".0");
    return result;
}

} // namespace

TranscriptWaveformContext::TranscriptWaveformContext(QString sourcePath, QString sourceIdentity,
                                                     BaseTimeline timeline, int audioStreamIndex,
                                                     BaseTimelineRange window)
    : path(std::move(sourcePath)), identity(std::move(sourceIdentity)), edit(std::move(timeline)),
      stream(audioStreamIndex), stretch(window) {
    key = QStringList{identity, TrackingReprojection::clockIdentity(edit, edit.sourceDuration),
                      QString::number(stream), bound(stretch.start), bound(stretch.end)}
              .join(QLatin1Char('|'));
}

} // namespace morvane
