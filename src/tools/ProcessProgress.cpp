/*
 * Turns raw output chunks into progress fractions. feed() collects bytes, cuts out the complete
 * lines and decodes each one for lineFraction(), which tries the percent form first when text
 * progress is on and then the time form. The tail after the last line feed is kept between calls,
 * so chunks must arrive in the order they were written.
 */
#include "tools/ProcessProgress.h"

#include "tools/DecimalText.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

constexpr double highestFraction = 0.99;

std::optional<double> percentFraction(QStringView line) {
    static const QRegularExpression pattern(QStringLiteral(R"(progress =\s*\d+%)"));
    const QRegularExpressionMatch match = pattern.match(line.toString());
    if (!match.hasMatch())
        return std::nullopt;
    // The match holds the label too, so the digits are picked out of it: "progress = 45%" gives
    // "45" and then 0.45, while 100% is capped at 0.99.
    QString digits;
    for (const QChar c : match.capturedView())
        if (c.isDigit())
            digits += c;
    bool read = false;
    const double percent = digits.toDouble(&read);
    if (!read)
        return std::nullopt;
    return std::min(percent / 100, highestFraction);
}

} // namespace

ProcessProgress::ProcessProgress(double duration, bool textProgress)
    : duration(duration), textProgress(textProgress) {}

std::optional<double> ProcessProgress::lineFraction(QStringView line, double duration,
                                                    bool textProgress) {
    if (textProgress)
        if (const auto fraction = percentFraction(line))
            return fraction;
    static const QString timeKey = QStringLiteral("out_time_us=");
    if (!line.startsWith(timeKey))
        return std::nullopt;
    // ffmpeg writes "N/A" before the first frame; that is no progress yet.
    const auto microseconds = DecimalText::parse(line.mid(timeKey.size()));
    if (!microseconds)
        return std::nullopt;
    const double fraction = *microseconds / 1'000'000 / duration;
    // 0 / 0 gives NaN, which std::clamp would pass through unchanged.
    if (std::isnan(fraction))
        return 0.0;
    // With a duration of 10, "out_time_us=2500000" gives 0.25; a negative time gives 0 and one
    // past the duration 0.99.
    return std::clamp(fraction, 0.0, highestFraction);
}

std::vector<double> ProcessProgress::feed(QByteArrayView bytes) {
    unfinishedLine.append(bytes);
    std::vector<double> fractions;
    qsizetype start = 0;
    for (qsizetype end = unfinishedLine.indexOf('\n'); end >= 0;
         end = unfinishedLine.indexOf('\n', start)) {
        // A new decoder for each line keeps an invalid line from affecting the next; the invalid
        // line itself is skipped whole.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString line =
            decoder.decode(QByteArrayView(unfinishedLine).sliced(start, end - start));
        start = end + 1;
        if (decoder.hasError())
            continue;
        if (line == u"progress=end")
            reachedEnd = true;
        if (const auto fraction = lineFraction(line, duration, textProgress))
            fractions.push_back(*fraction);
    }
    // `start` is just past the last line feed, or 0 when none came, and then nothing is removed.
    unfinishedLine.remove(0, start);
    return fractions;
}

} // namespace morvane
