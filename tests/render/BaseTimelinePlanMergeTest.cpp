/*
 * Pins down how the reframe plans of separate clips are merged into one plan for the whole
 * duration. The result is either the single plan itself, a container whose slices say which plan
 * applies when, or nothing if the clips do not fit together. Small builders make the clips, and
 * the container's slices are reduced to start, end and plan start so that whole lists can be
 * compared at once.
 */
#include "render/BaseTimelinePlanMerge.h"

#include "reframe/TimedVerticalReframe.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

// The source size is fixed at 1920x1080 and must equal the size given to merge, or the merge is
// refused.
VerticalReframe plan(double start, double end, std::int64_t outputWidth = 720) {
    return VerticalReframe::stacked(start, end, 1920, 1080, outputWidth);
}

ClipSegment fragment(double start, double end, std::optional<VerticalReframe> reframe = {}) {
    ClipSegment clip;
    clip.start = start;
    clip.end = end;
    clip.verticalReframe = std::move(reframe);
    return clip;
}

// A plan is recognised by its start time, which works because the plans within one test start at
// different times. An empty planStart marks a slice without a plan.
struct Piece {
    double start, end;
    std::optional<double> planStart;
    bool operator==(const Piece&) const = default;
};

// Works only on a container: timelinePlans is dereferenced unchecked, so callers first assert that
// there is a result.
std::vector<Piece> pieces(const VerticalReframe& merged) {
    std::vector<Piece> result;
    for (const TimedVerticalReframe& slice : *merged.timelinePlans)
        result.push_back(
            {slice.start, slice.end, slice.plan ? std::optional(slice.plan->start) : std::nullopt});
    return result;
}

TEST(BaseTimelinePlanMergeTest, OnePlanCoveringEverythingIsTheResult) {
    const std::vector<ClipSegment> clips{fragment(0, 30, plan(0, 30))};
    // The plan comes back equal to the input, not wrapped in a container.
    EXPECT_EQ(BaseTimelinePlanMerge::merge(clips, 1920, 1080, 30), plan(0, 30));
}

TEST(BaseTimelinePlanMergeTest, ContainerPlansSayWhichPlanAppliesWhere) {
    {
        const std::vector<ClipSegment> clips{fragment(0, 10, plan(0, 10)), fragment(10, 25)};
        const auto merged = BaseTimelinePlanMerge::merge(clips, 1920, 1080, 25);
        ASSERT_TRUE(merged);
        EXPECT_EQ(merged->start, 0);
        EXPECT_EQ(merged->end, 25);
        EXPECT_FALSE(merged->stackedLayout);
        EXPECT_EQ(merged->samples.size(), 2u);
        // The clip without a plan still gets its slice, so the slices run from 0 to 25 without a
        // hole.
        EXPECT_EQ(pieces(*merged), (std::vector<Piece>{{0, 10, 0}, {10, 25, std::nullopt}}));
    }
    {
        // A plan that starts late leaves the fragment's beginning without a plan.
        const std::vector<ClipSegment> clips{fragment(0, 10, plan(2, 10))};
        const auto merged = BaseTimelinePlanMerge::merge(clips, 1920, 1080, 10);
        ASSERT_TRUE(merged);
        EXPECT_EQ(pieces(*merged), (std::vector<Piece>{{0, 2, std::nullopt}, {2, 10, 2}}));
    }
    {
        // Out of order: sorted first; the container takes the earliest planned fragment's
        // output width.
        const std::vector<ClipSegment> clips{fragment(10, 20, plan(10, 20, 720)),
                                             fragment(0, 10, plan(0, 10, 1080))};
        const auto merged = BaseTimelinePlanMerge::merge(clips, 1920, 1080, 20);
        ASSERT_TRUE(merged);
        EXPECT_EQ(merged->outputWidth, 1080);
        EXPECT_EQ(pieces(*merged), (std::vector<Piece>{{0, 10, 0}, {10, 20, 10}}));
    }
}

TEST(BaseTimelinePlanMergeTest, RefusesWhatCannotBeOnePlan) {
    struct Case {
        const char* name;
        std::vector<ClipSegment> clips;
        double duration;
        bool merges;
    };
    // The two rows just past the end enclose the tolerance: 0.00005 s over is accepted and 0.0002
    // s over is not. The gap and overlap rows are each off by a full second, far outside it.
    const std::vector<Case> cases{
        {"gap of one second", {fragment(0, 10, plan(0, 10)), fragment(11, 20)}, 20, false},
        {"overlap", {fragment(0, 10, plan(0, 10)), fragment(9, 20)}, 20, false},
        {"0.00005 s past the end", {fragment(0, 10.00005, plan(0, 10.00005))}, 10, true},
        {"0.0002 s past the end", {fragment(0, 10.0002, plan(0, 10.0002))}, 10, false},
        {"no plan at all", {fragment(0, 10)}, 10, false},
        {"plan of another source size",
         {fragment(0, 10, VerticalReframe::stacked(0, 10, 1280, 720))},
         10,
         false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BaseTimelinePlanMerge::merge(c.clips, 1920, 1080, c.duration).has_value(),
                  c.merges)
            << c.name;

    // Builds 1 + 10000 = 10001 adjoining clips. They have no gaps and one plan, so only their
    // number can cause the refusal.
    std::vector<ClipSegment> many{fragment(0, 1, plan(0, 1))};
    for (int i = 1; i < 10001; ++i)
        many.push_back(fragment(i, i + 1));
    EXPECT_FALSE(BaseTimelinePlanMerge::merge(many, 1920, 1080, 10001));
    many.pop_back();
    // With one clip fewer the last ends at 10000, so the duration is lowered with it to keep the
    // clips covering all of it.
    EXPECT_TRUE(BaseTimelinePlanMerge::merge(many, 1920, 1080, 10000));
}

} // namespace
} // namespace morvane
