/*
 * Checks the points from which an effect's speed curve is drawn, and the time labels shown beside
 * it. An effect is sampled at even steps, with the bounds of its ramps added, and each rate is
 * mapped to a level from 0 to 1 within a range that includes normal speed. The cases cover the
 * shapes where that mapping could break down: an invalid effect, a flat one and one without any
 * change of speed. The label tests compare the texts as shown, not the times behind them.
 */
#include "speed/VideoSpeedEnvelopePresentation.h"
#include "speed/VideoSpeedTimelineTiming.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace morvane;

namespace {

// [10, 14) at `rate`, no ramps, entry and exit at normal speed.
VideoSpeedEffect fourSeconds(double rate = 2) {
    VideoSpeedEffect e;
    e.start = 10;
    e.end = 14;
    e.rate = rate;
    return e;
}

// Compares times exactly, so a point counts only if it holds the very same double as the bound
// asked for.
bool hasTime(const VideoSpeedEnvelopePresentation& p, double time) {
    return std::any_of(p.points.begin(), p.points.end(),
                       [&](const auto& point) { return point.time == time; });
}

} // namespace

TEST(VideoSpeedEnvelopePresentation, AnInvalidEffectIsEmptyWithTheMiddleRange) {
    VideoSpeedEffect broken = fourSeconds();
    // An empty interval makes the effect invalid. There are then no points, but the range stays
    // usable for drawing, the same 0.5 to 1.5 that a neutral effect gets.
    broken.end = broken.start;
    const VideoSpeedEnvelopePresentation p(broken);
    EXPECT_TRUE(p.points.empty());
    EXPECT_FALSE(p.entry);
    EXPECT_FALSE(p.exit);
    EXPECT_EQ(p.lowerRate, 0.5);
    EXPECT_EQ(p.upperRate, 1.5);
}

TEST(VideoSpeedEnvelopePresentation, APlateauWithoutRampsSitsAtTheTopOfItsRange) {
    const VideoSpeedEnvelopePresentation p(fourSeconds());
    EXPECT_FALSE(p.entry);
    EXPECT_FALSE(p.exit);
    // 64 intervals: 65 sample times, the effect's ends among them.
    ASSERT_EQ(p.points.size(), 65u);
    // The range stretches from normal speed to the plateau, so a level is (rate - 1) / (2 - 1).
    EXPECT_EQ(p.lowerRate, 1);
    EXPECT_EQ(p.upperRate, 2);
    for (std::size_t i = 0; i < p.points.size(); ++i) {
        // The steps are 4/64 = 0.0625 s. The last point lies at 14, outside the half-open effect,
        // and must still read the plateau instead of dropping to normal speed.
        EXPECT_DOUBLE_EQ(p.points[i].time, 10 + 4.0 * double(i) / 64);
        EXPECT_DOUBLE_EQ(p.points[i].position, double(i) / 64);
        EXPECT_EQ(p.points[i].rate, 2) << i;
        EXPECT_EQ(p.points[i].level, 1) << i;
    }
    EXPECT_EQ(p.level(1), 0);
    // Rates outside the range are clamped: 3 would give level 2, and 0.5 would give -0.5.
    EXPECT_EQ(p.level(3), 1);
    EXPECT_EQ(p.level(0.5), 0);
}

TEST(VideoSpeedEnvelopePresentation, TheRampsBoundsAreAlwaysAmongThePoints) {
    VideoSpeedEffect e = fourSeconds();
    e.rampIn = 1.3;
    const VideoSpeedEnvelopePresentation p(e);
    ASSERT_TRUE(p.entry);
    EXPECT_EQ(p.entry->start, 10);
    EXPECT_EQ(p.entry->end, 11.3);
    EXPECT_DOUBLE_EQ(p.entry->duration(), 1.3);
    EXPECT_FALSE(p.exit);
    // 11.3 is no sample time (10 + k/16), yet the band bends there.
    EXPECT_TRUE(hasTime(p, 11.3));
    // The 65 even samples plus the ramp's end; its start coincides with the first sample and isn't
    // added twice.
    EXPECT_EQ(p.points.size(), 66u);
    EXPECT_TRUE(std::is_sorted(p.points.begin(), p.points.end(),
                               [](const auto& a, const auto& b) { return a.time < b.time; }));
    // The ramp starts at normal speed and reaches the plateau at its end.
    EXPECT_EQ(p.points.front().level, 0);
    const auto atRampEnd = std::find_if(p.points.begin(), p.points.end(),
                                        [](const auto& point) { return point.time == 11.3; });
    // The progress (11.3 - 10) / 1.3 can miss 1 by a rounding error, hence the tolerance.
    EXPECT_NEAR(atRampEnd->rate, 2, 1e-9);
}

TEST(VideoSpeedEnvelopePresentation, TheSampleCountIsClampedToEightAndTwoHundredFiftySix) {
    struct Case {
        int requested;
        std::size_t points;
    };
    // Counts are intervals, and points are one more: 3 is raised to 8 and gives 9 points, 1000 is
    // lowered to 256 and gives 257.
    for (const Case& c : {Case{3, 9}, Case{1000, 257}, Case{64, 65}}) {
        const VideoSpeedEnvelopePresentation p(fourSeconds(), c.requested);
        EXPECT_EQ(p.points.size(), c.points) << c.requested;
    }
}

TEST(VideoSpeedEnvelopePresentation, ANeutralEffectSitsInTheMiddle) {
    // With rate 1 throughout, the lowest and highest rates coincide. Widening the range by 0.5
    // each way avoids a division by zero and puts the level at (1 - 0.5) / 1 = 0.5.
    const VideoSpeedEnvelopePresentation p(fourSeconds(1));
    EXPECT_EQ(p.lowerRate, 0.5);
    EXPECT_EQ(p.upperRate, 1.5);
    for (const auto& point : p.points)
        EXPECT_EQ(point.level, 0.5);
}

TEST(VideoSpeedTimelineTiming, ALabelIsChangedOnlyWhenItsTextsDiffer) {
    struct Case {
        double authored;
        double output;
        bool milliseconds;
        bool changed;
    };
    // Without milliseconds 12.2 and 12.4 both read as 12 seconds, so nothing has changed; with
    // them the texts differ.
    for (const Case& c : {
             Case{12, 9, true, true},
             Case{12, 12, true, false},
             // Apart by less than the shown precision: the same text.
             Case{12.0001, 12.0003, true, false},
             Case{12.2, 12.4, false, false},
             Case{12.2, 12.4, true, true},
         }) {
        const VideoSpeedTimelineTiming::Label label(c.authored, c.output, c.milliseconds);
        EXPECT_EQ(label.isChanged(), c.changed) << c.authored << " " << c.output;
    }
    // The label's two texts come from the second and third values, 12 and 9.
    const VideoSpeedTimelineTiming::Tick tick{0.5, 12, 9};
    EXPECT_EQ(tick.label(false).authored, QStringLiteral("00:00:12"));
    EXPECT_EQ(tick.label(false).result, QStringLiteral("00:00:09"));
    EXPECT_EQ(tick.label(true).result, QStringLiteral("00:00:09.000"));
}
