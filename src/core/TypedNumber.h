#pragma once

#include <QString>

#include <optional>

namespace morvane::TypedNumber {

// The locale-independent reading of a number the user typed: "," counts as the decimal point,
// white space around the text is dropped, one leading "+" is allowed, and the whole rest must be
// one decimal number. No value for anything else.
std::optional<double> read(const QString& text);

} // namespace morvane::TypedNumber
