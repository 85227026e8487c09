/*
 * Checks how showTimeInterval turns one interval into the values, bounds and step of a start field
 * and an end field. Both fields are reused for the cases, and at the end their labels and the
 * colour must still be there.
 */
#include "controls/TimeIntervalFields.h"

#include "controls/ScrubbableTimeField.h"

#include <gtest/gtest.h>

using namespace morvane;

namespace {

TEST(TimeIntervalFields, EachEndStaysAFrameFromTheOtherAndInsideTheVideo) {
    constexpr double frame = 0.04;
    struct Case {
        const char* name;
        double start;
        double end;
        double duration;
        double startUpper;
        double endLower;
    };
    // Start's upper bound is the end less a frame: 0.02 - 0.04 is raised to 0. End's lower bound
    // is the start plus a frame: 9.99 + 0.04 is lowered to 10. The values themselves are not
    // moved, even where 9.99 lies above its bound of 9.96.
    const Case cases[] = {
        {"an interval inside the video", 2, 5, 10, 4.96, 2.04},
        {"an interval shorter than a frame at the start", 0, 0.02, 10, 0, 0.04},
        {"a start within a frame of the video's end", 9.99, 10, 10, 9.96, 10},
    };
    ScrubbableTimeField start({QStringLiteral("Начало")});
    ScrubbableTimeField end({QStringLiteral("Конец"), 0, 0, 60, 1, QColor(Qt::red)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        showTimeInterval(start, end, c.start, c.end, frame, c.duration);
        EXPECT_DOUBLE_EQ(start.parameters().value, c.start);
        EXPECT_EQ(start.parameters().lower, 0);
        EXPECT_NEAR(start.parameters().upper, c.startUpper, 1e-9);
        EXPECT_DOUBLE_EQ(start.parameters().step, frame);
        EXPECT_DOUBLE_EQ(end.parameters().value, c.end);
        EXPECT_NEAR(end.parameters().lower, c.endLower, 1e-9);
        EXPECT_DOUBLE_EQ(end.parameters().upper, c.duration);
        EXPECT_DOUBLE_EQ(end.parameters().step, frame);
    }
    // The fields keep what the interval does not set.
    EXPECT_EQ(start.parameters().label, QStringLiteral("Начало"));
    EXPECT_EQ(end.parameters().label, QStringLiteral("Конец"));
    EXPECT_EQ(end.parameters().color, QColor(Qt::red));
}

} // namespace
