#include "platform/LineBreak.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace morvane {
namespace {

TEST(LineBreak, IsTheSevenLineEndingScalars) {
    for (const char32_t scalar : {U'\n', U'\v', U'\f', U'\r', U'\u0085', U'\u2028', U'\u2029'})
        EXPECT_TRUE(isLineBreak(scalar)) << std::hex << std::uint32_t(scalar);
    // Spaces and tabs that do not end a line, a letter, and a scalar beyond the basic plane.
    for (const char32_t scalar : {U' ', U'\t', U'\u00A0', U'\u202A', U'ж', U'\U0001F600'})
        EXPECT_FALSE(isLineBreak(scalar)) << std::hex << std::uint32_t(scalar);
}

} // namespace
} // namespace morvane
