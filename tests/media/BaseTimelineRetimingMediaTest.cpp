/*
 * Checks how media overlays follow a cut in the base timeline. A removal from a 20 s timeline is
 * passed with the overlays to BaseTimelineRetiming::videoMedia, which returns the surviving pieces
 * with their source offset, animation range, audio track, reveals and local zoom adjusted.
 */
#include "timeline/TimelineFixtures.h"

#include "media/BaseTimelineRetimingMedia.h"

#include <gtest/gtest.h>

using namespace morvane;
using namespace morvane::test;

namespace {

BaseTimelineEdit removal(double start, double end) {
    return *timeline(20, {sourceSpan(1, 0, 20)}).removing(start, end);
}

VideoMediaOverlay overlay(VideoMediaKind kind) {
    VideoMediaOverlay m;
    m.id = fixedID(1);
    m.kind = kind;
    m.sourceOffset = 10;
    m.start = 4;
    m.end = 12;
    return m;
}

TEST(BaseTimelineRetimingMedia, VideosAdvanceIntoTheirFilePicturesDoNot) {
    const struct {
        VideoMediaKind kind;
        double offset;
    } cases[] = {{VideoMediaKind::video, 12}, {VideoMediaKind::image, 10}};
    for (const auto& c : cases) {
        // The overlay runs 4–12 and loses 4–6, its first 2 s, so a video's offset goes from 10 to
        // 12.
        const auto out = BaseTimelineRetiming::videoMedia({overlay(c.kind)}, removal(2, 6));
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].sourceOffset, c.offset);
        // The animation range is the uncut 4–12 moved by −4, not the shortened piece, so the cut
        // doesn't restart or squeeze the animation.
        EXPECT_EQ(std::pair(*out[0].animationStart, *out[0].animationEnd), std::pair(0.0, 8.0));
        EXPECT_EQ(out[0].audioTrackID, fixedID(1));
    }
}

TEST(BaseTimelineRetimingMedia, RevealsAndLocalZoomAreCutToEachPiece) {
    VideoMediaOverlay m = overlay(VideoMediaKind::video);
    m.webcamGroupID = fixedID(9);
    WebcamReveal early;
    early.id = fixedID(2);
    early.start = 5;
    early.end = 7;
    m.webcamReveals = std::vector{early};
    m.localZoom = VideoMediaZoom{};
    m.localZoom->start = 9;
    m.localZoom->end = 11;

    // Cutting 8–9 splits 4–12 into 4–8, which stays, and 9–12, which moves to 8–11. The reveal at
    // 5–7 belongs to the first piece; the zoom at 9–11 goes with the second and becomes 8–10.
    const auto out = BaseTimelineRetiming::videoMedia({m}, removal(8, 9));
    ASSERT_EQ(out.size(), 2u);
    // Every piece stays on the webcam's audio track.
    EXPECT_EQ(out[0].audioTrackID, fixedID(9));
    EXPECT_EQ(out[1].audioTrackID, fixedID(9));
    // The reveal lies in the unmoved piece (same id, envelope written); the moved piece keeps an
    // empty list.
    ASSERT_EQ(out[0].webcamReveals->size(), 1u);
    EXPECT_EQ((*out[0].webcamReveals)[0].id, fixedID(2));
    EXPECT_EQ((*out[0].webcamReveals)[0].envelopeEnd, 7);
    ASSERT_TRUE(out[1].webcamReveals);
    EXPECT_TRUE(out[1].webcamReveals->empty());
    EXPECT_FALSE(out[0].localZoom);
    ASSERT_TRUE(out[1].localZoom);
    EXPECT_EQ(std::pair(out[1].localZoom->start, out[1].localZoom->end), std::pair(8.0, 10.0));
    EXPECT_EQ(out[1].localZoom->envelopeStart, 8);

    // Moved by −1 s the reveal gets the id derived from its id and that offset.
    const auto moved = BaseTimelineRetiming::videoMedia({m}, removal(0, 1));
    EXPECT_EQ((*moved[0].webcamReveals)[0].id, early.retimingID(-1));
    EXPECT_NE((*moved[0].webcamReveals)[0].id, early.id);
}

} // namespace
