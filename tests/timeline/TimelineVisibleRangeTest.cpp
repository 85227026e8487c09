/*
 * Runs a table of visible ranges through `clipped` and compares each result with the range
 * expected for the given content width.
 */
#include "timeline/TimelineVisibleRange.h"

#include <gtest/gtest.h>

#include <cmath>

namespace morvane {
namespace {

TEST(TimelineVisibleRange, ClippedStaysInsideTheContentAndAtLeastOnePointWide) {
    struct Case {
        const char* what;
        TimelineVisibleRange range;
        double content;
        TimelineVisibleRange expected;
    };
    // 480 with width 100 passes the end at 500, so the start moves back to 400 and the width is
    // kept. With content 0.5 wide, the one-point minimum gives way to the content.
    const Case cases[] = {
        {"past the right edge", {480, 100}, 500, {400, 100}},
        {"before 0 and too narrow", {-20, 0.2}, 500, {0, 1}},
        {"content narrower than a point", {10, 50}, 0.5, {0, 0.5}},
        {"a width that is not a number", {10, std::nan("")}, 500, {10, 1}},
        {"already inside", {100, 200}, 500, {100, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.range.clipped(c.content), c.expected);
    }
}

} // namespace
} // namespace morvane
