/*
 * Sends vertical reframe plans through timeline edits and checks the samples, repairs, manual
 * ranges, panels and nested plans that come out. Many cases start from movingPlan(), whose centre
 * x at time t is 0.1 + 0.05t, so an expected centre can be worked out by hand from the old time.
 * With 3 to 5 removed, new times after 3 stand for old times 2 s later. The last test calls the
 * sample step directly with a hand-made time map.
 */
#include "timeline/TimelineFixtures.h"

#include "reframe/VerticalReframe.h"
#include "tracking/BaseTimelineRetimingPlan.h"
#include "tracking/BaseTimelineRetimingSamples.h"

#include <gtest/gtest.h>

using namespace morvane;
using namespace morvane::test;

namespace {

using Center = ReframeSample::Center;

// The result is dereferenced unchecked, so the range must be one for which removing() yields an
// edit.
BaseTimelineEdit removal(double start, double end) {
    return *timeline(10, {sourceSpan(1, 0, 10)}).removing(start, end);
}

// A plan over 0…10 s, one confident sample a second, moving right by 0.05 a second.
VerticalReframe movingPlan() {
    VerticalReframe plan;
    plan.start = 0;
    plan.end = 10;
    plan.sourceWidth = 1920;
    plan.sourceHeight = 1080;
    plan.subject = {0.4, 0.4, 0.2, 0.2};
    std::vector<ReframeSample> samples;
    // Both ends are included, giving eleven samples, so the plan's start and end each have one.
    for (int t = 0; t <= 10; ++t)
        samples.push_back({double(t), 0.1 + 0.05 * t, 0.5, true, std::nullopt});
    plan.samples = samples;
    return plan;
}

// Only the id, the time and centerX vary between keys, so tests can follow a path in x alone.
ManualReframeKey key(int id, double time, double x) {
    return {fixedID(id), time, x, 0.5, false, std::nullopt};
}

TEST(BaseTimelineRetimingPlan, RemovedMiddleMakesTheCropJumpAtTheCut) {
    const auto plan = BaseTimelineRetiming::plan(movingPlan(), removal(3, 5));
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->start, 0);
    EXPECT_EQ(plan->end, 8);
    // Of the eleven samples the one at 4 is removed, and those at 3 and 5 meet in a single sample
    // at new 3, which leaves nine.
    ASSERT_EQ(plan->samples.size(), 9u);
    for (std::size_t i = 0; i < 9; ++i)
        EXPECT_DOUBLE_EQ(plan->samples[i].time, double(i));
    // Before the cut the old centres; at new time 3 the old centre of 5, arriving from that of 3.
    EXPECT_DOUBLE_EQ(plan->samples[2].centerX, 0.2);
    EXPECT_FALSE(plan->samples[2].incomingCenter);
    EXPECT_DOUBLE_EQ(plan->samples[3].centerX, 0.35);
    // One sample holds both sides of the cut: 0.1 + 0.05 * 3 = 0.25 to arrive at and 0.1 + 0.05 *
    // 5 = 0.35 to go on from. Without the incoming centre the crop would slide from new 2 towards
    // 0.35 instead of jumping.
    ASSERT_TRUE(plan->samples[3].incomingCenter);
    EXPECT_DOUBLE_EQ(plan->samples[3].incomingCenter->x, 0.25);
    EXPECT_DOUBLE_EQ(plan->samples[8].centerX, 0.6);
    EXPECT_EQ(plan->sourceWidth, 1920);
    EXPECT_EQ(plan->subject, movingPlan().subject);
}

TEST(BaseTimelineRetimingPlan, RemovedWholeGivesNoneAndRepairsFollowTheMaterial) {
    VerticalReframe plan = movingPlan();
    // The plan now lies wholly inside the removed range, so nothing of it is left to re-time.
    plan.start = 2;
    plan.end = 4;
    EXPECT_FALSE(BaseTimelineRetiming::plan(plan, removal(1, 5)));
    EXPECT_FALSE(BaseTimelineRetiming::plan(std::nullopt, removal(1, 5)));

    plan = movingPlan();
    // The ranges are given out of order. {6, 7} moves to {4, 5}, {2, 6} is cut into {2, 3} and {3,
    // 4}, and {3.5, 4.5} vanishes. The result is sorted, and pieces that touch at 3 or 4 stay
    // separate.
    plan.trackingRepairs = std::vector<BaseTimelineRange>{{6, 7}, {2, 6}, {3.5, 4.5}};
    const auto retimed = BaseTimelineRetiming::plan(plan, removal(3, 5));
    ASSERT_TRUE(retimed);
    EXPECT_EQ(*retimed->trackingRepairs, (std::vector<BaseTimelineRange>{{2, 3}, {3, 4}, {4, 5}}));
}

TEST(BaseTimelineRetimingPlan, SamplesStartNoEarlierThanTheFirstWithoutExtrapolation) {
    VerticalReframe plan = movingPlan();
    // The first sample is at old 4, so the edit at 1 to 2 falls where no centre is known. No
    // sample is made up for the plan's start or for the cut; the two samples just move back by 1.
    plan.samples = std::vector<ReframeSample>{{4, 0.3, 0.5, true, std::nullopt},
                                              {8, 0.7, 0.5, false, std::nullopt}};
    const auto retimed = BaseTimelineRetiming::plan(plan, removal(1, 2));
    ASSERT_TRUE(retimed);
    ASSERT_EQ(retimed->samples.size(), 2u);
    EXPECT_DOUBLE_EQ(retimed->samples[0].time, 3);
    EXPECT_DOUBLE_EQ(retimed->samples[1].time, 7);
    EXPECT_FALSE(retimed->samples[1].confident);
}

TEST(BaseTimelineRetimingPlan, CutManualRangeKeepsItsIdAndKeysInTheFirstPart) {
    VerticalReframe plan = movingPlan();
    ManualReframeRange range;
    range.id = fixedID(10);
    range.start = 1;
    range.end = 9;
    // Key 12 at 4 s is removed with the material, yet its centre still shapes the path on both
    // sides of the cut.
    range.keys = {key(11, 2, 0.2), key(12, 4, 0.4), key(13, 7, 0.7)};
    plan.manualRanges = {range};

    const auto retimed = BaseTimelineRetiming::plan(plan, removal(3, 5));
    ASSERT_TRUE(retimed);
    ASSERT_EQ(retimed->manualRanges.size(), 2u);
    const ManualReframeRange& first = retimed->manualRanges[0];
    const ManualReframeRange& second = retimed->manualRanges[1];
    EXPECT_EQ(first.id, fixedID(10));
    EXPECT_NE(second.id, fixedID(10));
    EXPECT_EQ(first.start, 1);
    EXPECT_EQ(first.end, 3);
    EXPECT_EQ(second.start, 3);
    // The old range end 9, moved back by 2.
    EXPECT_EQ(second.end, 7);

    // First part: a boundary key at the range start holding the first key's centre, the kept
    // key, a boundary key at the cut on the path from 2 to 4 s (halfway: 0.3).
    ASSERT_EQ(first.keys.size(), 3u);
    EXPECT_EQ(first.keys[0].time, 1);
    EXPECT_DOUBLE_EQ(first.keys[0].centerX, 0.2);
    EXPECT_EQ(first.keys[1].id, fixedID(11));
    EXPECT_EQ(first.keys[2].time, 3);
    EXPECT_DOUBLE_EQ(first.keys[2].centerX, 0.3);
    // Boundary keys need ids of their own and must not jump, since they continue the old path.
    for (const auto& k : {first.keys[0], first.keys[2]}) {
        EXPECT_NE(k.id, fixedID(11));
        EXPECT_NE(k.id, fixedID(12));
        EXPECT_FALSE(k.jump);
    }
    // Second part: 5 s (two thirds from 0.4 to 0.7 → 0.5) at new 3, key 13 at new 5, its centre
    // held to the range end at new 7.
    ASSERT_EQ(second.keys.size(), 3u);
    EXPECT_EQ(second.keys[0].time, 3);
    // Old 5 is 1 s into the 3 s between keys 12 and 13: 0.4 + 0.3 / 3 = 0.5. The tolerance allows
    // for rounding in the interpolation.
    EXPECT_NEAR(second.keys[0].centerX, 0.5, 1e-12);
    EXPECT_EQ(second.keys[1].id, fixedID(13));
    EXPECT_EQ(second.keys[1].time, 5);
    EXPECT_EQ(second.keys[2].time, 7);
    EXPECT_DOUBLE_EQ(second.keys[2].centerX, 0.7);
}

TEST(BaseTimelineRetimingPlan, SmartLayoutGetsOneSceneAPieceWithAnchoredPanels) {
    SmartPanel panel;
    panel.id = fixedID(20);
    panel.subject = SubjectBox{0.25, 0.25, 0.5, 0.5}; // centre (0.5, 0.5)
    panel.subjectTime = 1;
    panel.samples = std::vector<ReframeSample>{{0, 0.3, 0.4, true, std::nullopt},
                                               {10, 0.5, 0.4, true, std::nullopt}};
    SmartPanel still; // no samples: nothing to anchor
    still.id = fixedID(21);
    VerticalReframe plan = VerticalReframe::stacked(0, 10, 1920, 1080);
    plan.stackedLayout->smart = SmartLayout::make({panel, still});
    // The layout starts without scenes, so the two scenes checked below come from the re-timing.
    ASSERT_FALSE(plan.stackedLayout->smart->scenes);

    const auto retimed = BaseTimelineRetiming::plan(plan, removal(3, 5));
    ASSERT_TRUE(retimed);
    const SmartLayout& layout = *retimed->stackedLayout->smart;
    ASSERT_TRUE(layout.scenes);
    ASSERT_EQ(layout.scenes->size(), 2u);
    const SmartScene& a = (*layout.scenes)[0];
    const SmartScene& b = (*layout.scenes)[1];
    EXPECT_EQ(a.start, 0);
    EXPECT_EQ(a.end, 3);
    EXPECT_EQ(b.start, 3);
    EXPECT_EQ(b.end, 8);
    EXPECT_NE(a.id, b.id);
    // The layout's own panels must match those of the first scene.
    EXPECT_EQ(layout.panels, a.panels);
    for (const SmartScene& scene : *layout.scenes) {
        // The anchor is the centre of the subject box, 0.25 + 0.5 / 2 = 0.5 on each axis, not a
        // sample's centre, whose y is 0.4.
        EXPECT_EQ(scene.panels[0].framingAnchor, (Center{0.5, 0.5}));
        EXPECT_FALSE(scene.panels[1].framingAnchor);
        EXPECT_TRUE(scene.panels[1].samples.empty());
        EXPECT_EQ(scene.panels[0].manualRanges, std::vector<ManualReframeRange>{});
    }
    // The subject time stays in the unmoved piece and would fall before 0 in the moved one.
    EXPECT_EQ(a.panels[0].subjectTime, 1);
    // Old 1 moved back by 2 would be -1, so the time is dropped rather than clamped to 0.
    EXPECT_FALSE(b.panels[0].subjectTime);
    EXPECT_DOUBLE_EQ(b.panels[0].samples.front().centerX, 0.4); // old 5 s
}

TEST(BaseTimelineRetimingPlan, MontagePlanKeepsOnlySortedSlicesAtItsTop) {
    VerticalReframe inner = movingPlan();
    inner.end = 5;
    VerticalReframe montage = movingPlan();
    // The first half has a plan and the second has none, so the slices can be told apart after the
    // swap.
    montage.timelinePlans = CowVector<TimedVerticalReframe>{{0, 5, inner}, {5, 10, std::nullopt}};
    // Manual ranges and a stacked layout are set at the top so that their removal can be seen.
    montage.manualRanges = {ManualReframeRange{fixedID(30), 1, 2, {key(31, 1, 0.5)}}};
    montage.stackedLayout = StackedLayout{};

    // The two halves swap places.
    const auto edit = timeline(10, {sourceSpan(1, 0, 10)})
                          .replacing(std::vector<BaseTimelineRange>{{5, 10}, {0, 5}});
    ASSERT_TRUE(edit);
    const auto retimed = BaseTimelineRetiming::plan(montage, *edit);
    ASSERT_TRUE(retimed);
    EXPECT_TRUE(retimed->manualRanges.empty());
    EXPECT_FALSE(retimed->stackedLayout);
    ASSERT_TRUE(retimed->timelinePlans);
    ASSERT_EQ(retimed->timelinePlans->size(), 2u);
    const auto& slices = *retimed->timelinePlans;
    // The half without a plan now comes first. The planned half was listed first but moves by 5,
    // so the slices must be sorted by new time.
    EXPECT_EQ(slices[0].start, 0);
    EXPECT_FALSE(slices[0].plan);
    EXPECT_EQ(slices[1].start, 5);
    ASSERT_TRUE(slices[1].plan);
    // The nested plan's own bounds move with its slice, from 0 to 5 to 5 to 10.
    EXPECT_EQ(slices[1].plan->start, 5);
    EXPECT_EQ(slices[1].plan->end, 10);
}

TEST(BaseTimelineRetimingSamples, SeedAnswersBeforeTheFirstSampleWhenExtrapolating) {
    const CowVector<ReframeSample> path{{2, 0.6, 0.6, false, std::nullopt},
                                        {4, 0.8, 0.6, true, std::nullopt}};
    // Old 1 to 5 becomes new 11 to 15, a shift of 10. The piece starts before the first sample at
    // 2 and ends after the last at 4.
    const BaseTimelineTimeMap map{fixedID(1), fixedID(1), 1, 5, 11, 15};
    const auto out = BaseTimelineRetiming::samples(path, {map}, Center{0.1, 0.2}, true, {});
    // The samples at 2 and 4 become 12 and 14, and one is added at each end of the piece, 11 and
    // 15.
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].time, 11);
    EXPECT_EQ((Center{out[0].centerX, out[0].centerY}), (Center{0.1, 0.2}));
    // Before any sample the first sample's confidence; later the last one at or before.
    EXPECT_FALSE(out[0].confident);
    EXPECT_EQ(out[1].time, 12);
    EXPECT_EQ(out[2].time, 14);
    EXPECT_EQ(out[3].time, 15);
    EXPECT_TRUE(out[3].confident);
    // After the last sample its centre is held.
    EXPECT_DOUBLE_EQ(out[3].centerX, 0.8);
    // An empty path stays empty: the seed alone makes no samples.
    EXPECT_TRUE(BaseTimelineRetiming::samples({}, {map}, Center{0.1, 0.2}, true, {}).empty());
}

} // namespace
