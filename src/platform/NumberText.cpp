/*
 * Formats doubles with fmt, whose patterns here ignore the locale: 0.5 gives 0.500000, 0.5,
 * 0.500000000 and 0.5 in turn.
 */
#include "platform/NumberText.h"

#include <fmt/format.h>

namespace morvane::NumberText {

std::string fixed6(double value) {
    return fmt::format("{:.6f}", value);
}

std::string general17(double value) {
    return fmt::format("{:.17g}", value);
}

std::string fixed9(double value) {
    return fmt::format("{:.9f}", value);
}

std::string shortest(double value) {
    return fmt::format("{}", value);
}

} // namespace morvane::NumberText
