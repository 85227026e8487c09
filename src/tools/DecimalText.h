#pragma once

#include <QStringView>

#include <optional>

namespace morvane::DecimalText {

// Reads a whole text as a decimal number, as outside programs write them: an optional sign,
// digits with an optional fraction and exponent, or "inf" and "nan". Surrounding spaces or any
// other character make it no number ("N/A", "12 s", "").
std::optional<double> parse(QStringView text);

} // namespace morvane::DecimalText
