/*
 * Carries intervals of an old timeline through an edit and compares where their parts land on the
 * new one. The tests start from one ten-second span, apply a split, a removal or a reorder, and
 * read the resulting maps through `intervals`, which leaves span ids out. The last test hands a
 * list of timed items to `eachPiece`, which rebuilds an item once for each piece that survives.
 */
#include "TimelineFixtures.h"

#include "timeline/BaseTimelineRetimingPieces.h"

#include <gtest/gtest.h>

#include <limits>

using namespace morvane;
using namespace morvane::test;

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

BaseTimeline tenSeconds() {
    return timeline(10, {sourceSpan(1, 0, 10)});
}

TEST(BaseTimelineRetimingPieces, SeamThatMovedNothingIsNotACut) {
    // Splitting leaves two touching maps at the same offset: one piece, with the first span ids.
    const auto edit = tenSeconds().splitting(4, 0.1);
    ASSERT_TRUE(edit);
    ASSERT_EQ(edit->mappings().size(), 2u);
    const auto pieces = BaseTimelineRetiming::mappedPieces(*edit, 1, 9);
    EXPECT_EQ(intervals(pieces), (std::vector<Interval4>{{1, 9, 1, 9}}));
    EXPECT_EQ(pieces[0].newSpanID, edit->mappings()[0].newSpanID);
}

TEST(BaseTimelineRetimingPieces, MiddleRemovalGivesTwoPiecesMeetingOnTheNewAxis) {
    const auto edit = tenSeconds().removing(3, 5);
    ASSERT_TRUE(edit);
    const auto pieces = BaseTimelineRetiming::mappedPieces(*edit, 1, 8);
    // 1–3 lies before the removed 3–5 and stays put; 5–8 moves left by 2 and becomes 3–6, so both
    // pieces meet at 3.
    EXPECT_EQ(intervals(pieces), (std::vector<Interval4>{{1, 3, 1, 3}, {5, 8, 3, 6}}));
    EXPECT_EQ(pieces[0].newEnd, pieces[1].newStart);
}

TEST(BaseTimelineRetimingPieces, NothingForRemovedOrUnusableIntervals) {
    const auto edit = tenSeconds().removing(3, 5);
    ASSERT_TRUE(edit);
    // The first two intervals lie wholly inside the removed part. The others are not finite, empty
    // or reversed.
    const struct {
        double start, end;
    } cases[] = {{3.5, 4.5}, {3, 5}, {nan, 4}, {1, nan}, {-inf, 4}, {6, 6}, {7, 6}};
    for (const auto& c : cases)
        EXPECT_TRUE(BaseTimelineRetiming::mappedPieces(*edit, c.start, c.end).empty())
            << c.start << "…" << c.end;
}

TEST(BaseTimelineRetimingPieces, ReorderedMaterialStaysApartAndComesInNewOrder) {
    // Playing 5…10 before 0…5: touching on the old axis, not on the new one.
    const auto edit = tenSeconds().replacing(std::vector<BaseTimelineRange>{{5, 10}, {0, 5}});
    ASSERT_TRUE(edit);
    // 5–10 now plays at 0–5, so 5–8 becomes 0–3; 0–5 now plays at 5–10, so 2–5 becomes 7–10.
    EXPECT_EQ(intervals(BaseTimelineRetiming::mappedPieces(*edit, 2, 8)),
              (std::vector<Interval4>{{5, 8, 0, 3}, {2, 5, 7, 10}}));
}

TEST(BaseTimelineRetimingPieces, EachPieceGivesFreshIdsAfterTheFirstAndDropsRefusedPieces) {
    struct Item {
        QUuid id;
        double start = 0;
        double end = 0;
        int tag = 0;
    };
    const auto edit = tenSeconds().removing(3, 5);
    ASSERT_TRUE(edit);
    // Item 1 straddles the removal and splits in two, item 2 vanishes with the removed 3–5, and
    // item 3 starts at old time 6, past the callback's 5.5 limit, so it is refused.
    const CowVector<Item> items{
        {fixedID(1), 1, 8, 1}, {fixedID(2), 3.5, 4, 2}, {fixedID(3), 6, 9, 3}};
    const auto out = BaseTimelineRetiming::eachPiece(
        items, *edit,
        [](const Item& item, const BaseTimelineTimeMap& piece) -> std::optional<Item> {
            if (item.tag == 3 && piece.oldStart > 5.5)
                return std::nullopt;
            return item;
        });
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].id, fixedID(1));
    EXPECT_EQ(out[0].start, 1);
    EXPECT_EQ(out[0].end, 3);
    EXPECT_NE(out[1].id, fixedID(1));
    EXPECT_EQ(out[1].start, 3);
    EXPECT_EQ(out[1].end, 6);
}

} // namespace
