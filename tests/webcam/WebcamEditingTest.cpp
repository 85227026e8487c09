/*
 * Checks how one piece of a webcam recording is cut in two on the timeline. The tests hand split a
 * list that mixes the group's piece with overlays of no group or another group, then compare the
 * returned list with the input. A time that cannot cut must give back an equal list.
 */
#include "webcam/WebcamEditing.h"

#include "platform/Uuid.h"

#include <gtest/gtest.h>

#include <limits>

namespace morvane {
namespace {

const QUuid group = *Uuid::parse("0F0F0F0F-0000-4000-8000-000000000001");

VideoMediaOverlay piece(double start, double end, double offset) {
    VideoMediaOverlay overlay;
    overlay.kind = VideoMediaKind::video;
    overlay.sourceDuration = 200;
    overlay.start = start;
    overlay.end = end;
    overlay.sourceOffset = offset;
    overlay.webcamGroupID = group;
    // The reveal spans 101 to 108, so a cut at 103 falls inside it and shows whether the halves
    // keep it whole.
    overlay.webcamReveals = std::vector<WebcamReveal>{
        {.id = QUuid::createUuid(), .start = 101, .end = 108, .coverage = 0.6}};
    return overlay;
}

TEST(WebcamEditing, SplitAtBoundsOrOddTimesLeavesTheListAlone) {
    const VideoMediaOverlay whole = piece(100, 110, 12);
    VideoMediaOverlay ordinary = piece(100, 110, 0);
    ordinary.webcamGroupID.reset();
    VideoMediaOverlay foreign = piece(100, 110, 0);
    foreign.webcamGroupID = QUuid::createUuid();
    const std::vector<VideoMediaOverlay> list{whole, ordinary, foreign};
    // Times on an edge, half a microsecond inside one, or outside 100 to 110 make no cut, so no
    // sliver piece appears.
    for (const double time :
         {100.0, 100.0000005, 110.0, 109.9999995, 99.0, 120.0,
          std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
        EXPECT_EQ(WebcamEditing::split(list, group, time), list) << time;
    EXPECT_TRUE(WebcamEditing::split({}, group, 5).empty());
}

TEST(WebcamEditing, SplitInsideCutsOnlyTheGroupsPiece) {
    const VideoMediaOverlay before = piece(90, 100, 0);
    const VideoMediaOverlay whole = piece(100, 110, 12);
    VideoMediaOverlay ordinary = piece(100, 110, 3);
    ordinary.webcamGroupID.reset();
    const std::vector<VideoMediaOverlay> cut =
        WebcamEditing::split({before, whole, ordinary}, group, 103);
    ASSERT_EQ(cut.size(), 4u);
    EXPECT_EQ(cut[0], before);
    const VideoMediaOverlay& first = cut[1];
    const VideoMediaOverlay& second = cut[2];
    EXPECT_EQ(cut[3], ordinary);

    EXPECT_EQ(first.id, whole.id);
    EXPECT_EQ(first.start, 100);
    EXPECT_EQ(first.end, 103);
    EXPECT_EQ(first.sourceOffset, 12);
    EXPECT_NE(second.id, whole.id);
    EXPECT_EQ(second.start, 103);
    EXPECT_EQ(second.end, 110);
    // The second half starts 3 s into the piece, so its camera time is 12 + (103 - 100) = 15.
    EXPECT_EQ(second.sourceOffset, 15);
    for (const VideoMediaOverlay* part : {&first, &second}) {
        EXPECT_EQ(part->webcamReveals, whole.webcamReveals);
        EXPECT_EQ(part->webcamGroupID, group);
        // The animation envelope stays the whole piece's.
        EXPECT_EQ(part->animationStart, 100);
        EXPECT_EQ(part->animationEnd, 110);
    }
}

} // namespace
} // namespace morvane
