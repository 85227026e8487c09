/*
 * Checks how blur regions are packed into timeline rows. Regions are taken by start, then by end,
 * then by the text of their id, and one that overlaps what a row already holds goes to another
 * row. The tests pass the regions in the reverse of that order, so they fail if the input order
 * leaks into the rows.
 */
#include "blur/VideoBlurTimelineLayout.h"

#include <gtest/gtest.h>

using namespace morvane;

namespace {

VideoBlurRegion region(double start, double end) {
    VideoBlurRegion made;
    made.start = start;
    made.end = end;
    made.box = {0.1, 0.1, 0.2, 0.2};
    return made;
}

} // namespace

TEST(VideoBlurTimelineLayout, TouchingRegionsShareARowAndOverlapsOpenAnother) {
    const VideoBlurRegion a = region(0, 5);
    const VideoBlurRegion b = region(3, 8);
    VideoBlurRegion c = region(5, 9);
    // A disabled region still takes its place in a row.
    c.enabled = false;
    const std::vector<VideoBlurRegion> regions{c, b, a};
    // a takes 0…5 in the first row, b starts at 3 inside it and opens the second, and c starts at
    // 5, just as a ends, so it returns to the first.
    const auto rows = VideoBlurTimelineLayout::rows(regions);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (std::vector<QUuid>{a.id, c.id}));
    EXPECT_EQ(rows[1], (std::vector<QUuid>{b.id}));
}

TEST(VideoBlurTimelineLayout, EqualStartsPlaceTheEarlierEndFirst) {
    const VideoBlurRegion longer = region(2, 4);
    const VideoBlurRegion shorter = region(2, 3);
    const std::vector<VideoBlurRegion> regions{longer, shorter};
    const auto rows = VideoBlurTimelineLayout::rows(regions);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (std::vector<QUuid>{shorter.id}));
    EXPECT_EQ(rows[1], (std::vector<QUuid>{longer.id}));
    EXPECT_TRUE(VideoBlurTimelineLayout::rows({}).empty());
}

TEST(VideoBlurTimelineLayout, EqualRangesGoByTheTextOfTheirIds) {
    VideoBlurRegion first = region(1, 2);
    VideoBlurRegion second = region(1, 2);
    // Fixed ids make the order predictable: the texts first differ at their leading digit, where 0
    // sorts before a.
    first.id = QUuid(QStringLiteral("{00000000-0000-0000-0000-000000000001}"));
    second.id = QUuid(QStringLiteral("{a0000000-0000-0000-0000-000000000001}"));
    const std::vector<VideoBlurRegion> regions{second, first};
    const auto rows = VideoBlurTimelineLayout::rows(regions);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].front(), first.id);
    EXPECT_EQ(rows[1].front(), second.id);
}
