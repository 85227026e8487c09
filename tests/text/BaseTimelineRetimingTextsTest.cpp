#include "timeline/TimelineFixtures.h"

#include "text/BaseTimelineRetimingTexts.h"

#include <gtest/gtest.h>

using namespace morvane;
using namespace morvane::test;

namespace {

BaseTimelineEdit removal(double start, double end) {
    return *timeline(10, {sourceSpan(1, 0, 10)}).removing(start, end);
}

TEST(BaseTimelineRetimingTexts, CutTextKeepsItsAnimationWindowRepairsAndKeys) {
    VideoTextOverlay text;
    text.id = fixedID(1);
    text.start = 1;
    text.end = 8;
    text.trackingBox = SubjectBox{0.4, 0.4, 0.2, 0.2};
    text.trackingSamples = CowVector<ReframeSample>{{1, 0.5, 0.5, true, std::nullopt},
                                                    {8, 0.5, 0.5, true, std::nullopt}};
    TextTrackingKey key;
    key.id = fixedID(2);
    key.time = 2;
    key.automaticCenter = {0.5, 0.5};
    key.box = {0.5, 0.4, 0.2, 0.2};
    key.overridesVerifiedPath = true;
    text.trackingKeys = {key};
    text.trackingRepairs = {{2, 4}, {3.2, 3.8}, {6, 9}};
    VideoForegroundMask mask;
    mask.region.start = 1;
    mask.region.end = 2; // reaches only into the first piece
    mask.region.box = {0.1, 0.1, 0.2, 0.2};
    text.foreground = mask;

    const auto out = BaseTimelineRetiming::videoTexts({text}, removal(3, 5));
    ASSERT_EQ(out.size(), 2u);
    const VideoTextOverlay& a = out[0];
    const VideoTextOverlay& b = out[1];
    EXPECT_EQ(a.id, fixedID(1));
    EXPECT_NE(b.id, fixedID(1));
    EXPECT_EQ(std::pair(*a.animationStart, *a.animationEnd), std::pair(1.0, 8.0));
    EXPECT_EQ(std::pair(*b.animationStart, *b.animationEnd), std::pair(-1.0, 6.0));
    EXPECT_EQ(a.trackingRepairs, (std::vector<TextTrackingRepairRange>{{2, 3}}));
    EXPECT_EQ(b.trackingRepairs, (std::vector<TextTrackingRepairRange>{{4, 6}}));

    // Keys: 2 s kept plus an end key at the cut; a start key at the cut and an end key in the
    // second piece, both with the region the text had there and the override in force.
    ASSERT_EQ(a.trackingKeys.size(), 2u);
    EXPECT_EQ(a.trackingKeys[0].id, fixedID(2));
    EXPECT_EQ(a.trackingKeys[1].time, 3);
    EXPECT_EQ(a.trackingKeys[1].box, *text.trackingRawROI(3, true));
    ASSERT_EQ(b.trackingKeys.size(), 2u);
    EXPECT_EQ(b.trackingKeys[0].time, 3);
    EXPECT_EQ(b.trackingKeys[0].box, *text.trackingRawROI(5));
    EXPECT_EQ(b.trackingKeys[0].incomingOffset, text.trackingCorrection(5));
    EXPECT_EQ(b.trackingKeys[0].incomingBox, (SubjectBox{0, 0, 0.2, 0.2}));
    EXPECT_TRUE(b.trackingKeys[0].overridesVerifiedPath);
    EXPECT_EQ(b.trackingKeys[1].time, 6);
    for (const auto& k : b.trackingKeys)
        EXPECT_NE(k.id, fixedID(2));
    EXPECT_EQ(b.trackingSamples->front().time, 3);

    // The mask region is moved in the first piece; outside it the mask stays as it was.
    EXPECT_EQ(a.foreground->region.start, 1);
    EXPECT_EQ(b.foreground, text.foreground);
}

} // namespace
