/*
 * Normalises the typed text and hands the rest to std::from_chars, which ignores the locale but
 * takes no leading plus, so that sign is stripped by hand.
 */
#include "core/TypedNumber.h"

#include <charconv>
#include <string>

namespace morvane::TypedNumber {

std::optional<double> read(const QString& text) {
    QString cleaned = text;
    cleaned.replace(u',', u'.');
    std::string s = cleaned.trimmed().toStdString();
    if (!s.empty() && s.front() == '+') {
        s.erase(0, 1);
        // Without this test "+-5" would lose its plus and be read as -5.
        if (!s.empty() && s.front() == '-')
            return std::nullopt;
    }
    if (s.empty())
        return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (error != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return value;
}

} // namespace morvane::TypedNumber
