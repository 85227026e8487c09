/*
 * Checks the conversion between block overlays and base layouts. ForegroundBaseLayouts::layouts
 * picks the enabled blocks with a viewport that overlap a time range and copies their times and
 * viewports; ForegroundBaseLayouts::overlay goes the other way and builds a block overlay from one
 * layout.
 */
#include "media/ForegroundBaseLayouts.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

VideoMediaOverlay overlay(VideoMediaMode mode, double start, double end,
                          std::optional<SubjectBox> viewport) {
    VideoMediaOverlay media;
    media.mode = mode;
    media.start = start;
    media.end = end;
    media.viewport = viewport;
    return media;
}

TEST(ForegroundBaseLayouts, LayoutsFromMedia) {
    const SubjectBox left{0, 0, 0.5, 1};
    const SubjectBox right{0.5, 0, 0.5, 1};
    // Neither mode is a block, so the viewport doesn't matter and the result is an empty optional
    // rather than an empty list.
    EXPECT_FALSE(
        ForegroundBaseLayouts::layouts(std::vector{overlay(VideoMediaMode::pip, 0, 5, left),
                                                   overlay(VideoMediaMode::fullFrame, 0, 5, left)},
                                       0, 5));

    auto disabled = overlay(VideoMediaMode::block, 0, 5, left);
    disabled.enabled = false;
    auto framed = overlay(VideoMediaMode::block, 4, 9, right);
    framed.canvasViewport = SubjectBox{0, 0.25, 1, 0.5};
    const std::vector media{overlay(VideoMediaMode::block, 0, 2, std::nullopt), disabled,
                            overlay(VideoMediaMode::block, 1, 3, left),         framed,
                            overlay(VideoMediaMode::block, 3, 3.5, left), // touches the range only
                            overlay(VideoMediaMode::block, 7, 8, left)};
    // Just the block at 4–9 overlaps 3.5–6: 1–3 and 3–3.5 end by the range's start and 7–8 begins
    // after its end. The layout keeps its full 4–9 and isn't clipped to the range.
    const auto layouts = ForegroundBaseLayouts::layouts(media, 3.5, 6);
    ASSERT_TRUE(layouts);
    EXPECT_EQ(*layouts,
              (std::vector<VideoForegroundBaseLayout>{{4, 9, right, SubjectBox{0, 0.25, 1, 0.5}}}));

    // The result follows the list, not the start times: 4–9 comes before 3–3.5. The block without
    // a viewport and the disabled one stay out even though their times overlap.
    const auto wide = ForegroundBaseLayouts::layouts(media, 0, 10);
    ASSERT_TRUE(wide);
    EXPECT_EQ(*wide,
              (std::vector<VideoForegroundBaseLayout>{{1, 3, left, std::nullopt},
                                                      {4, 9, right, SubjectBox{0, 0.25, 1, 0.5}},
                                                      {3, 3.5, left, std::nullopt},
                                                      {7, 8, left, std::nullopt}}));
}

TEST(ForegroundBaseLayouts, OverlayReproducesTheLayout) {
    const VideoForegroundBaseLayout layout{1.5, 4, {0.5, 0, 0.5, 1}, SubjectBox{0, 0.25, 1, 0.5}};
    const VideoMediaOverlay media = ForegroundBaseLayouts::overlay(layout);
    EXPECT_EQ(media.name, QString());
    EXPECT_EQ(media.sourcePath, QStringLiteral("layout"));
    EXPECT_EQ(media.kind, VideoMediaKind::image);
    EXPECT_EQ(media.sourceDuration, 0);
    EXPECT_EQ(media.sourceWidth, 1);
    EXPECT_EQ(media.sourceHeight, 1);
    EXPECT_EQ(media.start, 1.5);
    EXPECT_EQ(media.end, 4);
    EXPECT_EQ(media.mode, VideoMediaMode::block);
    EXPECT_EQ(media.viewport, layout.viewport);
    EXPECT_EQ(media.canvasViewport, layout.canvasViewport);
    // Two calls with the same layout give different ids, so the comparison below has to take over
    // the id from media first.
    EXPECT_NE(media.id, ForegroundBaseLayouts::overlay(layout).id);
    // Every other field is the media overlay's default.
    VideoMediaOverlay expected;
    expected.id = media.id;
    expected.name = media.name;
    expected.sourcePath = media.sourcePath;
    expected.sourceWidth = 1;
    expected.sourceHeight = 1;
    expected.start = 1.5;
    expected.end = 4;
    expected.mode = VideoMediaMode::block;
    expected.viewport = layout.viewport;
    expected.canvasViewport = layout.canvasViewport;
    EXPECT_EQ(media, expected);
}

} // namespace
} // namespace morvane
