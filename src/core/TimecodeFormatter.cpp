#include "core/TimecodeFormatter.h"

#include <fmt/format.h>

#include <QStringList>

#include <charconv>
#include <cmath>
#include <optional>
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

// Hours, minutes and seconds between `separator`s, the hours in two digits at least (every
// digit of a huge whole number of them), then ".mmm" with `milliseconds`. Written digit by digit:
// the time readout asks for a new text with every picture while playing.
QString clockText(const Split& t, QChar separator, std::optional<int> milliseconds) {
    QString out;
    out.reserve(16);
    const auto twoDigits = [&out](int value) {
        out += QChar(u'0' + value / 10);
        out += QChar(u'0' + value % 10);
    };
    if (t.hours < 100)
        twoDigits(int(t.hours));
    else
        out += QString::fromStdString(fmt::format("{:.0f}", t.hours));
    out += separator;
    twoDigits(t.minutes);
    out += separator;
    twoDigits(t.seconds);
    if (milliseconds) {
        out += u'.';
        out += QChar(u'0' + *milliseconds / 100);
        twoDigits(*milliseconds % 100);
    }
    return out;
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
    return clockText(t, u':', includeMilliseconds ? std::optional(int(t.remainder)) : std::nullopt);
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
    return clockText(split(std::floor(std::max(seconds, 0.0)), 1), u'-', std::nullopt);
}

} // namespace morvane::TimecodeFormatter
