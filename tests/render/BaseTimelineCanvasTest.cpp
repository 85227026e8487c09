/*
 * Checks how overlay positions, given as fractions of the frame, become fractions of a canvas in
 * which that frame is letterboxed. Mapping::of yields the scales and offsets, and normalize
 * applies the same numbers to the overlays of each fragment. Fragments that already fill the
 * canvas must come back equal to the input.
 */
#include "render/BaseTimelineCanvas.h"

#include "reframe/VerticalReframe.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

VideoTextOverlay text(double x, double y) {
    VideoTextOverlay overlay;
    overlay.text = QStringLiteral("Привет");
    overlay.centerX = x;
    overlay.centerY = y;
    overlay.width = 0.8;
    overlay.style.fontSize = 40;
    return overlay;
}

TEST(BaseTimelineCanvasTest, LandscapeFrameOnAPortraitCanvas) {
    // The frame shrinks by 1080 / 1920 = 0.5625 to 1080×607.5. It covers 607.5 / 1920 = 0.31640625
    // of the canvas height, and the bar above is half the rest, 0.341796875. Mapping::of takes the
    // frame size first, normalize the canvas size first.
    const auto mapping = BaseTimelineCanvas::Mapping::of(1920, 1080, 1080, 1920);
    ASSERT_TRUE(mapping);
    EXPECT_EQ(*mapping, (BaseTimelineCanvas::Mapping{1, 0.31640625, 0, 0.341796875, 0.5625}));

    ClipSegment clip;
    clip.videoTexts = {text(0.5, 0.5), text(0.5, 0)};
    const auto normalized = BaseTimelineCanvas::normalize({&clip, 1}, 1080, 1920, 1920, 1080);
    ASSERT_EQ(normalized.size(), 1u);
    const auto& texts = normalized[0].videoTexts;
    EXPECT_DOUBLE_EQ(texts[0].centerX, 0.5);
    EXPECT_DOUBLE_EQ(texts[0].centerY, 0.5);
    EXPECT_DOUBLE_EQ(texts[1].centerX, 0.5);
    // The top of the frame lands on the lower edge of the upper bar. Font size takes the uniform
    // scale, 40 × 0.5625 = 22.5, while width takes the horizontal one, which is 1.
    EXPECT_DOUBLE_EQ(texts[1].centerY, 0.341796875);
    EXPECT_DOUBLE_EQ(texts[1].style.fontSize, 22.5);
    EXPECT_DOUBLE_EQ(texts[1].width, 0.8);
}

TEST(BaseTimelineCanvasTest, FramesThatFillTheCanvasAndEmptyCanvasesAreLeftAlone) {
    ClipSegment clip;
    clip.videoTexts = {text(0.2, 0.1)};
    const std::vector<ClipSegment> clips{clip};
    struct Case {
        std::int64_t width, height;
    };
    // A canvas with a zero side gives no usable scale, so the clips must come back as they were.
    for (const Case c : {Case{1920, 1080}, Case{0, 1920}, Case{1080, 0}})
        EXPECT_EQ(BaseTimelineCanvas::normalize(clips, c.width, c.height, 1920, 1080), clips)
            << c.width << "x" << c.height;
    // A fragment with a plan renders into the plan's own frame: on a canvas of that size it
    // fills it.
    ClipSegment vertical = clip;
    vertical.verticalReframe = VerticalReframe::stacked(0, 10, 1920, 1080, 1080);
    EXPECT_EQ(BaseTimelineCanvas::normalize({&vertical, 1}, 1080, 1920, 1920, 1080)[0], vertical);
}

TEST(BaseTimelineCanvasTest, EachKindOfOverlayKeepsItsPlaceOnThePicture) {
    ClipSegment clip;
    VideoBlurRegion tracked;
    tracked.strength = 20;
    tracked.box = {0.1, 0, 0.2, 0.2};
    tracked.trackingProjection = TrackingProjection{};
    VideoBlurRegion onMedia = tracked;
    onMedia.trackingProjection.reset();
    onMedia.targetMediaID = QUuid::createUuid();
    VideoBlurRegion plain = onMedia;
    plain.targetMediaID.reset();
    plain.manualKeys = {BlurManualKey{QUuid::createUuid(), 1, {0, 1, 1, 0}}};
    clip.blurRegions = {tracked, onMedia, plain};

    VideoMediaOverlay fullFrame;
    fullFrame.mode = VideoMediaMode::fullFrame;
    VideoMediaOverlay pip;
    pip.mode = VideoMediaMode::pip;
    clip.videoMedia = {fullFrame, pip};

    VideoAutoZoom zoom;
    zoom.scope = VideoAutoZoomScope::fullFrame;
    clip.autoZooms = {zoom};

    SubtitleTrack subtitles;
    subtitles.style.size = 5;
    subtitles.style.position = 100;
    subtitles.style.widthFraction = 1;
    SubtitleTrack nested = subtitles;
    // nested was copied before this assignment, so it has no tracks of its own and the nesting
    // ends one level down.
    subtitles.timelineTracks = CowVector<SubtitleTrack>{nested};
    clip.subtitles = subtitles;

    const auto out = BaseTimelineCanvas::normalize({&clip, 1}, 1080, 1920, 1920, 1080)[0];
    const double oy = 0.341796875, sy = 0.31640625;
    EXPECT_EQ(out.blurRegions[0].box, tracked.box);
    // A tracked region keeps its box, yet its strength shrinks with the picture, to 11.25. One
    // bound to inserted media is untouched, strength included.
    EXPECT_DOUBLE_EQ(out.blurRegions[0].strength, 20 * 0.5625);
    EXPECT_EQ(out.blurRegions[1], onMedia);
    EXPECT_EQ(out.blurRegions[2].box, (SubjectBox{0.1, oy, 0.2, 0.2 * sy}));
    // The key sits at the frame's lower edge, y = 1, which maps to 0.341796875 + 0.31640625 =
    // 0.658203125.
    EXPECT_EQ(out.blurRegions[2].manualKeys[0].box, (SubjectBox{0, oy + sy, 1, 0}));

    EXPECT_EQ(out.videoMedia[0].canvasViewport, (SubjectBox{0, oy, 1, sy}));
    EXPECT_FALSE(out.videoMedia[1].canvasViewport);
    EXPECT_DOUBLE_EQ(out.videoMedia[1].centerY, oy + sy * 0.5);
    EXPECT_EQ(out.autoZooms[0].canvasViewport, (SubjectBox{0, oy, 1, sy}));

    // The lower edge of the subtitles at the bottom of the frame ends at the bottom of the
    // letterboxed frame, nested tracks alike.
    EXPECT_DOUBLE_EQ(out.subtitles->style.position, (oy + sy) * 100);
    EXPECT_DOUBLE_EQ((*out.subtitles->timelineTracks)[0].style.position, (oy + sy) * 100);
    EXPECT_DOUBLE_EQ(out.subtitles->style.size, 5);
}

} // namespace
} // namespace morvane
