#include "core/TimecodeFormatter.h"

#include <fmt/format.h>

#include <QStringList>

#include <charconv>
#include <cmath>
#include <string>

namespace morvane::TimecodeFormatter {

namespace {

// Whole numbers are kept in doubles: they are exact up to 2^53 (far beyond the 365 days any
// time of the editor may last), and a huge finite input still gives its true digits instead
// of an undefined conversion to an integer.
struct Split {
    double hours;
    int minutes;
    int seconds;
    double remainder;
};

Split split(double whole, double unitsPerSecond) {
    const double perHour = 3600 * unitsPerSecond;
    const double inHour = std::fmod(whole, perHour);
    const double inMinute = std::fmod(inHour, 60 * unitsPerSecond);
    const double inSecond = std::fmod(inMinute, unitsPerSecond);
    return {(whole - inHour) / perHour, int((inHour - inMinute) / (60 * unitsPerSecond)),
            int((inMinute - inSecond) / unitsPerSecond), inSecond};
}

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

// A decimal number in full: optional sign, digits with an optional point, optional exponent.
std::optional<double> number(const QString& piece) {
    std::string s = piece.toStdString();
    std::size_t from = 0;
    if (!s.empty() && s[0] == '+' && (s.size() == 1 || (s[1] != '-' && s[1] != '+')))
        from = 1;
    const char* first = s.data() + from;
    const char* last = s.data() + s.size();
    if (first == last)
        return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    if (error != std::errc() || end != last)
        return std::nullopt;
    return value;
}

} // namespace

QString string(double seconds, bool includeMilliseconds) {
    if (!std::isfinite(seconds))
        return QStringLiteral("00:00:00.000");
    // std::round rounds halves away from zero.
    const double total = std::round(std::max(seconds, 0.0) * 1000);
    // Near the largest double the millisecond total overflows; such a time is a whole number
    // of seconds anyway.
    const Split t = std::isfinite(total) ? split(total, 1000) : split(seconds, 1);
    // Under a hundred hours, as every time of a recording is, the digits are written directly:
    // the time readout asks for a new text with every picture while playing.
    if (t.hours < 100) {
        QChar out[12];
        int used = 0;
        const auto twoDigits = [&](int value) {
            out[used++] = QChar(u'0' + value / 10);
            out[used++] = QChar(u'0' + value % 10);
        };
        twoDigits(int(t.hours));
        out[used++] = u':';
        twoDigits(t.minutes);
        out[used++] = u':';
        twoDigits(t.seconds);
        if (includeMilliseconds) {
            const int milliseconds = int(t.remainder);
            out[used++] = u'.';
            out[used++] = QChar(u'0' + milliseconds / 100);
            twoDigits(milliseconds % 100);
        }
        return QString(out, used);
    }
    if (includeMilliseconds)
        return text(fmt::format("{:02.0f}:{:02d}:{:02d}.{:03d}", t.hours, t.minutes, t.seconds,
                                int(t.remainder)));
    return text(fmt::format("{:02.0f}:{:02d}:{:02d}", t.hours, t.minutes, t.seconds));
}

std::optional<double> seconds(const QString& typed) {
    QString cleaned = typed.trimmed();
    cleaned.replace(u',', u'.');
    const QStringList pieces = cleaned.split(u':', Qt::KeepEmptyParts);
    if (pieces.size() < 1 || pieces.size() > 3)
        return std::nullopt;
    double result = 0;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const auto value = number(pieces[i]);
        if (!value || !std::isfinite(*value) || *value < 0)
            return std::nullopt;
        if (i > 0 && !(*value < 60))
            return std::nullopt;
        result = result * 60 + *value;
    }
    return result;
}

QString filenameComponent(double seconds) {
    if (!std::isfinite(seconds))
        return QStringLiteral("00-00-00");
    const Split t = split(std::floor(std::max(seconds, 0.0)), 1);
    return text(fmt::format("{:02.0f}-{:02d}-{:02d}", t.hours, t.minutes, t.seconds));
}

} // namespace morvane::TimecodeFormatter
