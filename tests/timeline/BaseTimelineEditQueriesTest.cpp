/*
 * Checks what a finished edit can answer: where an old time lands, which kept pieces an interval
 * meets, how a selection follows, and whether the timeline changed. The answers come from the
 * edit's maps, which pair an interval of old display time with its place in the new timeline. In
 * the four-number intervals the old bounds come first, then the new ones. Edits made from the
 * shared ten-second timeline are dereferenced without a check, so each must stay an edit that
 * succeeds.
 */
#include "TimelineFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace morvane;
using namespace morvane::test;

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

const BaseTimeline tenSeconds = timeline(10, {sourceSpan(1, 0, 10)});

TEST(BaseTimelineEditQueries, MappedTimesAfterARemoval) {
    const BaseTimelineEdit edit = *tenSeconds.removing(5, 7); // 0–5 → 0–5, 7–10 → 5–8
    // No map holds 6, so the list is empty, while mappedTime below must still give one number.
    EXPECT_TRUE(edit.mappedTimes(6, false).empty());
    // 8 lies 1 s into old 7–10, which now starts at 5: 5 + 1 = 6.
    EXPECT_EQ(edit.mappedTimes(8, false), std::vector<double>{6});
    EXPECT_EQ(edit.mappedTimes(5, true), std::vector<double>{5});
    EXPECT_EQ(edit.mappedTimes(7, false), std::vector<double>{5});
    EXPECT_TRUE(edit.mappedTimes(nan, false).empty());

    struct Case {
        double time;
        bool preferPrevious;
        double mapped;
    };
    // 9 lies inside 7–10, so the flag has no effect: 5 + 2 = 7. Infinity gives 0 like NaN; it is
    // not clamped to the end as 12 is.
    const Case cases[] = {
        {6, false, 5},  // removed material collapses onto the cut
        {5, false, 5},  // nearest boundary
        {7, false, 5},  // start of the later piece
        {5, true, 5},   // end of the earlier piece
        {12, false, 8}, // clamped to the new duration
        {-3, false, 0}, {9, true, 7}, {nan, false, 0}, {inf, false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(edit.mappedTime(c.time, c.preferPrevious), c.mapped) << c.time;
}

TEST(BaseTimelineEditQueries, MappedTimeOfReorderedAndRepeatedMaterial) {
    const BaseTimelineEdit reordered =
        *tenSeconds.replacing(std::vector<BaseTimelineRange>{{6, 8}, {0, 2}});
    // The start of 6–8 and the end of 0–2 are equally far from 4: the smaller new time wins.
    EXPECT_EQ(reordered.mappedTime(4, false), 0);
    EXPECT_EQ(reordered.mappedTime(7, false), 1);
    // 0–2 now plays second, at 2–4, so 1 becomes 2 + 1 = 3.
    EXPECT_EQ(reordered.mappedTime(1, false), 3);

    const BaseTimelineEdit repeated =
        *tenSeconds.replacing(std::vector<BaseTimelineRange>{{0, 2}, {0, 2}});
    // Both copies are listed in rising order; the single answer below is the earlier one.
    EXPECT_EQ(repeated.mappedTimes(1, false), (std::vector<double>{1, 3}));
    EXPECT_EQ(repeated.mappedTime(1, false), 1);

    // An edit without maps, and one that leaves nothing.
    const BaseTimelineEdit replaced = *tenSeconds.replacing(2, 5, {"/a.png", 31536000, true}, 0);
    // Replacing a medium records no maps, so there is no boundary to fall back on and the answer
    // is 0.
    EXPECT_EQ(replaced.mappedTime(3, false), 0);
    EXPECT_EQ(replaced.mappedTime(8, true), 0);
    const BaseTimelineEdit emptied = *tenSeconds.removing(0, 10);
    EXPECT_EQ(emptied.mappedTime(3, false), 0);
}

TEST(BaseTimelineEditQueries, IntersectionsCutIntervalsIntoKeptPieces) {
    const BaseTimelineEdit edit = *tenSeconds.removing(5, 7);
    EXPECT_EQ(intervals(edit.intersections(4, 9)),
              (std::vector<Interval4>{{4, 5, 4, 5}, {7, 9, 5, 7}}));
    EXPECT_TRUE(edit.intersections(5, 7).empty());
    // A reversed interval meets nothing; clampedSelection below puts reversed ends in order
    // instead.
    EXPECT_TRUE(edit.intersections(9, 4).empty());
    EXPECT_TRUE(edit.intersections(nan, 4).empty());
    // A piece of only rounding width at the cut is dropped.
    EXPECT_EQ(edit.intersections(5 - 1e-15, 6).size(), 0u);
    EXPECT_EQ(edit.intersections(4.999, 6).size(), 1u);

    // Sorted by new start even when the maps are not.
    const BaseTimelineEdit reordered =
        *tenSeconds.replacing(std::vector<BaseTimelineRange>{{6, 8}, {0, 2}});
    EXPECT_EQ(intervals(reordered.intersections(0, 10)),
              (std::vector<Interval4>{{6, 8, 0, 2}, {0, 2, 2, 4}}));
    const auto clipped = reordered.intersections(1, 7);
    EXPECT_EQ(intervals(clipped), (std::vector<Interval4>{{6, 7, 0, 1}, {1, 2, 3, 4}}));
    EXPECT_EQ(clipped[0].oldSpanID, fixedID(1));
}

TEST(BaseTimelineEditQueries, RoundingResidue) {
    struct Case {
        double start, end;
        bool residue;
    };
    // Near zero the limit is 8 × 2^-52, itself included. It grows with the size of the times: at
    // 100 a gap of 1e-13 still counts. Empty, reversed and non-finite intervals are never residue.
    const Case cases[] = {
        {100, 100 + 1e-13, true},
        {100, 100 + 2e-13, false},
        {0, 1e-9, false},
        {0, 8 * 0x1p-52, true},
        {0, 9 * 0x1p-52, false},
        {-1, -1 + 8 * 0x1p-52, true},
        {3, 3, false},
        {4, 3, false},
        {nan, 1, false},
        {0, inf, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BaseTimelineEdit::isRoundingResidue(c.start, c.end), c.residue)
            << c.start << " " << c.end;
}

TEST(BaseTimelineEditQueries, SelectionAfterAnEdit) {
    using Selection = BaseTimelineEdit::Selection;
    const BaseTimelineEdit edit = *tenSeconds.removing(5, 7);
    EXPECT_EQ(edit.clampedSelection(0, 10, 3, 0), (Selection{0, 8, 3}));
    // The whole selection follows the timeline; the playhead still moves through the edit.
    EXPECT_EQ(edit.clampedSelection(0, 10, 9, 0), (Selection{0, 8, 7}));
    // Both ends collapse onto the cut at 5, then the minimum of 0.5 widens the selection to 5–5.5.
    EXPECT_EQ(edit.clampedSelection(5, 7, 6, 0.5), (Selection{5, 5.5, 5}));
    EXPECT_EQ(edit.clampedSelection(2, 9, 20, 0), (Selection{2, 7, 8}));
    EXPECT_EQ(edit.clampedSelection(9, 2, 0, 0), (Selection{2, 7, 0}));
    // The minimum never reaches past the new end.
    EXPECT_EQ(edit.clampedSelection(9.8, 10, 0, 1), (Selection{7, 8, 0}));
    EXPECT_EQ(edit.clampedSelection(2, 3, 0, 100), (Selection{0, 8, 0}));
    // A NaN minimum widens nothing, so the collapsed selection stays a point.
    EXPECT_EQ(edit.clampedSelection(5, 7, 0, nan), (Selection{5, 5, 0}));

    const BaseTimelineEdit emptied = *tenSeconds.removing(0, 10);
    EXPECT_EQ(emptied.clampedSelection(1, 4, 2, 0.5), (Selection{0, 0, 0}));
}

TEST(BaseTimelineEditQueries, ChangedComparesTheTimelines) {
    EXPECT_TRUE(tenSeconds.removing(5, 7)->changed());
    const BaseTimelineEdit same{tenSeconds, tenSeconds, {}};
    EXPECT_FALSE(same.changed());
    // The spans are equal here; the source duration alone, 10 against 11, makes the difference.
    EXPECT_TRUE((BaseTimelineEdit{tenSeconds, timeline(11, {sourceSpan(1, 0, 10)}), {}}.changed()));
}

} // namespace
