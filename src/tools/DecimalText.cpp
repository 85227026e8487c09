#include "tools/DecimalText.h"

#include <charconv>

namespace morvane::DecimalText {

std::optional<double> parse(QStringView text) {
    QByteArray bytes = text.toUtf8();
    // from_chars takes a leading minus but no plus; a plus is only allowed before a digit,
    // a full stop or a letter, never before another sign.
    if (bytes.startsWith('+') && bytes.size() > 1 && bytes[1] != '-' && bytes[1] != '+')
        bytes.remove(0, 1);
    if (bytes.isEmpty())
        return std::nullopt;
    double value = 0;
    const char* end = bytes.constData() + bytes.size();
    const auto [stop, error] = std::from_chars(bytes.constData(), end, value);
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

} // namespace morvane::DecimalText
