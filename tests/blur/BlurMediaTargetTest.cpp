/*
 * Checks which part of a queried span a blur region is active in: its own range cut to the span,
 * then to the inserted video it targets, or nothing at all. Each case changes one field of the
 * same region or media list, so a different result can be traced to that field.
 */
#include "blur/BlurMediaTarget.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

// A region 0…10 whose box is centred at (0.5, 0.5).
VideoBlurRegion region() {
    return {.start = 0, .end = 10, .box = {0.4, 0.4, 0.2, 0.2}};
}

TEST(BlurMediaTarget, ActiveRange) {
    VideoBlurRegion r = region();
    EXPECT_EQ(BlurMediaTarget::activeRange(r, 5, 20, {}), (BaseTimelineRange{5, 10}));
    // The region ends at 10, just where this span starts, so the overlap has no length and counts
    // as none.
    EXPECT_FALSE(BlurMediaTarget::activeRange(r, 10, 20, {}));

    VideoBlurRegion plain = r;
    plain.blurEnabled = false;
    EXPECT_FALSE(BlurMediaTarget::activeRange(plain, 5, 20, {}));
    // A changed saturation keeps a region active without blur, but the enabled flag overrules
    // both.
    plain.saturation = 0.5;
    EXPECT_TRUE(BlurMediaTarget::activeRange(plain, 5, 20, {}));
    plain.enabled = false;
    EXPECT_FALSE(BlurMediaTarget::activeRange(plain, 5, 20, {}));

    VideoMediaOverlay video;
    video.kind = VideoMediaKind::video;
    video.start = 6;
    video.end = 8;
    r.targetMediaID = video.id;
    const std::vector<VideoMediaOverlay> media{video};
    EXPECT_EQ(BlurMediaTarget::activeRange(r, 5, 20, media), (BaseTimelineRange{6, 8}));
    EXPECT_FALSE(BlurMediaTarget::activeRange(r, 5, 20, {}));
    std::vector<VideoMediaOverlay> changed = media;
    changed[0].enabled = false;
    EXPECT_FALSE(BlurMediaTarget::activeRange(r, 5, 20, changed));
    changed = media;
    changed[0].kind = VideoMediaKind::image;
    EXPECT_FALSE(BlurMediaTarget::activeRange(r, 5, 20, changed));
    changed = media;
    changed[0].webcamImageHidden = true;
    EXPECT_FALSE(BlurMediaTarget::activeRange(r, 5, 20, changed));
    changed[0].webcamImageHidden = false;
    EXPECT_TRUE(BlurMediaTarget::activeRange(r, 5, 20, changed));
}

} // namespace
} // namespace morvane
