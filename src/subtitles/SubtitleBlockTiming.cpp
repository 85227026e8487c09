/*
 * Maps a block timing to its text name and back through the shared EnumNames table, and gives the
 * Russian label for it.
 */
#include "subtitles/SubtitleBlockTiming.h"

namespace morvane {

QString rawValue(SubtitleBlockTiming timing) {
    return QString::fromUtf8(enumName(timing));
}

QString title(SubtitleBlockTiming timing) {
    switch (timing) {
    case SubtitleBlockTiming::speech:
        return QStringLiteral("По речи");
    case SubtitleBlockTiming::phraseEnd:
        return QStringLiteral("До конца реплики");
    case SubtitleBlockTiming::custom:
        return QStringLiteral("Свой интервал");
    }
    // A value outside the three enumerators gets a null string.
    return {};
}

std::optional<SubtitleBlockTiming> subtitleBlockTimingFromRawValue(const QString& text) {
    return enumFromName<SubtitleBlockTiming>(text.toStdString());
}

} // namespace morvane
