/*
 * Checks where overlays, blocks, the base picture and a webcam window land on the canvas at a
 * given time. Viewports are fractions of the canvas, while frame and webcamPlacement return
 * pixels. Blocks depend on their neighbours: those active together with the same viewports share
 * the space, and the highest one limits the base picture. The helpers build an image overlay
 * active from 0 to 10, which the tests then adjust.
 */
#include "media/VideoMediaGeometry.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace morvane {
namespace {

namespace Geometry = VideoMediaGeometry;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

VideoMediaOverlay picture(double aspect = 2) {
    VideoMediaOverlay o;
    o.kind = VideoMediaKind::image;
    o.sourcePath = QStringLiteral("/tmp/кадр.png");
    o.sourceWidth = 200;
    o.sourceHeight = 100;
    // The height follows from this ratio: on a canvas 1000 wide the frame is 0.3 · 1000 = 300 wide
    // and 300 / 2 = 150 high.
    o.aspectRatioOverride = aspect;
    o.start = 0;
    o.end = 10;
    o.width = 0.3;
    return o;
}

VideoMediaOverlay block(SubjectBox viewport, std::optional<SubjectBox> canvas = std::nullopt) {
    VideoMediaOverlay o = picture();
    o.mode = VideoMediaMode::block;
    o.viewport = viewport;
    o.canvasViewport = canvas;
    return o;
}

void expectRect(const QRectF& actual, const QRectF& expected) {
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9);
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9);
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9);
}

void expectBox(const SubjectBox& actual, const SubjectBox& expected) {
    expectRect(QRectF(actual.x, actual.y, actual.width, actual.height),
               QRectF(expected.x, expected.y, expected.width, expected.height));
}

TEST(VideoMediaGeometry, PictureInPictureAndFullFrameFrames) {
    // Width 0.3 at the centre, aspect 2, on 1000 × 500.
    expectRect(Geometry::frame(picture(), 1000, 500, 5), QRectF(350, 175, 300, 150));

    VideoMediaOverlay full = picture();
    full.mode = VideoMediaMode::fullFrame;
    expectRect(Geometry::frame(full, 1000, 500, 5), QRectF(0, 0, 1000, 500));
    full.canvasViewport = SubjectBox{0.5, 0, 0.5, 1};
    // The canvas viewport replaces the whole canvas as the area to fill: its right half starts at
    // 500 and is 500 wide.
    expectRect(Geometry::frame(full, 1000, 500, 5), QRectF(500, 0, 500, 500));

    // Nothing for no canvas, a time that is not finite, or a block without a viewport.
    EXPECT_TRUE(Geometry::frame(picture(), 0, 500, 5).isEmpty());
    EXPECT_TRUE(Geometry::frame(picture(), 1000, 500, nan).isEmpty());
    VideoMediaOverlay bare = block({0, 0.6, 1, 0.4});
    bare.viewport.reset();
    EXPECT_TRUE(Geometry::frame(bare, 1000, 500, 5).isEmpty());
}

TEST(VideoMediaGeometry, EntranceScalesAboutTheCentre) {
    VideoMediaOverlay o = picture();
    o.entrance = VideoMediaEntrance::smooth;
    o.entranceDuration = 1;
    const double s = o.entranceScale(0.5);
    // Without a scale below 1 at this moment the size checks would also pass for a frame that
    // ignores the entrance.
    ASSERT_LT(s, 1);
    const QRectF rect = Geometry::frame(o, 1000, 500, 0.5);
    EXPECT_NEAR(rect.center().x(), 500, 1e-9);
    EXPECT_NEAR(rect.center().y(), 250, 1e-9);
    EXPECT_NEAR(rect.width(), 300 * s, 1e-9);
    EXPECT_NEAR(rect.height(), 150 * s, 1e-9);
    // The overlay's own time counts, not the frame's.
    const Geometry::ObjectTimes times{{o.id, 5.0}};
    expectRect(Geometry::frame(o, 1000, 500, 0.5, std::nullopt, times), QRectF(350, 175, 300, 150));
}

TEST(VideoMediaGeometry, BlocksShareTheirViewportInListOrder) {
    const SubjectBox panel{0, 0.6, 1, 0.4};
    std::vector<VideoMediaOverlay> list{block(panel), block(panel), picture()};
    // Takes the list by reference, so later changes to its entries count. Dereferencing the result
    // is fine for blocks but not for the picture, which has no resolved viewport.
    const auto viewport = [&](std::size_t i, double t) {
        return *Geometry::resolvedViewport(list[i], list, t);
    };
    // Two active blocks split the panel's width of 1 into equal halves, the first in the list on
    // the left. The second half then gives 0.5 · 1000 = 500 and 0.6 · 500 = 300 as its corner.
    expectBox(viewport(0, 5), {0, 0.6, 0.5, 0.4});
    expectBox(viewport(1, 5), {0.5, 0.6, 0.5, 0.4});
    expectRect(Geometry::frame(list[1], 1000, 500, 5, list), QRectF(500, 300, 500, 200));
    EXPECT_FALSE(Geometry::resolvedViewport(list[2], list, 5));

    // The first leaves at 4: the second takes the whole panel at once.
    list[0].end = 4;
    expectBox(viewport(1, 4), panel);
    // Another canvas viewport is another group.
    list[0].end = 10;
    list[0].canvasViewport = SubjectBox{0, 0, 0.5, 1};
    expectBox(viewport(1, 5), panel);
}

TEST(VideoMediaGeometry, BasePlacements) {
    struct Case {
        const char* name;
        std::vector<VideoMediaOverlay> overlays;
        std::vector<Geometry::BasePlacement> expected;
    };
    const SubjectBox left{0, 0, 0.5, 1};
    const SubjectBox right{0.5, 0, 0.5, 1};
    VideoMediaOverlay inactive = block({0, 0.6, 1, 0.4});
    inactive.enabled = false;
    // Source is the canvas viewport and destination the part of it above the highest active block.
    // Tops at 0.7 and 0.5 leave a height of 0.5 over the full width, even though the higher block
    // covers just the left half. On the right canvas the tops 0.5 and 0.75 leave 0.5, and it comes
    // first because its block does.
    const Case cases[] = {
        {"no block", {picture()}, {}},
        {"inactive block", {inactive}, {}},
        {"the 60 % band", {block({0, 0.6, 1, 0.4})}, {{{0, 0, 1, 1}, {0, 0, 1, 0.6}}}},
        {"the highest block counts",
         {block({0, 0.7, 1, 0.3}), block({0, 0.5, 0.5, 0.5})},
         {{{0, 0, 1, 1}, {0, 0, 1, 0.5}}}},
        {"a block at the top leaves 1 %", {block({0, 0, 1, 1})}, {{{0, 0, 1, 1}, {0, 0, 1, 0.01}}}},
        {"two canvases, first appearance first",
         {block({0.5, 0.5, 0.5, 0.5}, right), block({0, 0.8, 0.5, 0.2}, left),
          block({0.5, 0.75, 0.5, 0.25}, right)},
         {{right, {0.5, 0, 0.5, 0.5}}, {left, {0, 0, 0.5, 0.8}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto placements = Geometry::basePlacements(c.overlays, 5);
        ASSERT_EQ(placements.size(), c.expected.size());
        for (std::size_t i = 0; i < placements.size(); ++i) {
            expectBox(placements[i].source, c.expected[i].source);
            expectBox(placements[i].destination, c.expected[i].destination);
        }
    }
    expectBox(Geometry::baseViewport(std::vector{block({0, 0.6, 1, 0.4})}, 5), {0, 0, 1, 0.6});
    // With no block the base keeps the full canvas, whereas basePlacements returns an empty list.
    expectBox(Geometry::baseViewport(std::vector{picture()}, 5), Geometry::full);
}

TEST(VideoMediaGeometry, WebcamRevealEnlargesTheWindow) {
    VideoMediaOverlay piece = picture(16.0 / 9);
    piece.webcamGroupID = QUuid::createUuid();
    piece.webcamInset = WebcamInsetGeometry{0.8, 0.8, 0.2};
    piece.cornerRadius = 0.1;
    piece.canvasViewport = SubjectBox{0, 0, 0.5, 1};
    WebcamReveal reveal{.id = QUuid::createUuid(),
                        .start = 2,
                        .end = 6,
                        .presentation = WebcamPresentation::fullFrame,
                        .coverage = 0.8,
                        .rampIn = 1,
                        .rampOut = 1};
    piece.webcamReveals = std::vector{reveal};
    const int w = 1920;
    const int h = 1080;
    // The inset is placed by its centre on the whole canvas, not inside the canvas viewport: 0.2 ·
    // 1920 = 384 wide and 384 · 9 / 16 = 216 high, so its corner is (1344, 756).
    const QRectF inset(0.8 * w - 192, 0.8 * h - 108, 384, 216);

    // Full weight, full frame: the canvas viewport, square corners.
    auto placement = Geometry::webcamPlacement(piece, w, h, 4);
    ASSERT_TRUE(placement);
    expectRect(placement->rect, QRectF(0, 0, 960, 1080));
    EXPECT_DOUBLE_EQ(placement->radius, 0);
    expectRect(Geometry::frame(piece, w, h, 4), QRectF(0, 0, 960, 1080));

    // Expanded with coverage 0.8: the centred 80 %, corners 0.045 of its shorter side.
    reveal.presentation = WebcamPresentation::expanded;
    // The piece holds a copy of the reveal, so a change to it has to be stored again.
    piece.webcamReveals = std::vector{reveal};
    placement = Geometry::webcamPlacement(piece, w, h, 4);
    ASSERT_TRUE(placement);
    // The viewport is 960 × 1080; 80 % of it is 768 × 864, with margins of 96 and 108.
    expectRect(placement->rect, QRectF(96, 108, 768, 864));
    EXPECT_NEAR(placement->radius, 768 * 0.045, 1e-9);

    // Half way up the ramp in: every edge and the radius half way.
    ASSERT_DOUBLE_EQ(reveal.weight(2.5), 0.5);
    placement = Geometry::webcamPlacement(piece, w, h, 2.5);
    ASSERT_TRUE(placement);
    // x is (1344 + 96) / 2 = 720 and the width (384 + 768) / 2 = 576. The radius runs from 216 ·
    // 0.1 = 21.6 to 34.56 and is 28.08 here.
    expectRect(placement->rect, QRectF((inset.x() + 96) / 2, (inset.y() + 108) / 2,
                                       (inset.width() + 768) / 2, (inset.height() + 864) / 2));
    EXPECT_NEAR(placement->radius, (216 * 0.1 + 768 * 0.045) / 2, 1e-9);

    // Outside the reveals and off a webcam piece: none, and the inset frame applies.
    EXPECT_FALSE(Geometry::webcamPlacement(piece, w, h, 6));
    EXPECT_FALSE(Geometry::webcamPlacement(piece, w, h, 1.99));
    VideoMediaOverlay plain = piece;
    plain.webcamGroupID.reset();
    EXPECT_FALSE(Geometry::webcamPlacement(plain, w, h, 4));
}

TEST(VideoMediaGeometry, Usable) {
    // A position outside the canvas doesn't matter; the size must be positive and the values
    // finite.
    EXPECT_TRUE(Geometry::usable(QRectF(-5, -5, 1, 1)));
    EXPECT_FALSE(Geometry::usable(QRectF(0, 0, 0, 1)));
    EXPECT_FALSE(Geometry::usable(QRectF(nan, 0, 1, 1)));
    EXPECT_FALSE(Geometry::usable(QRectF(0, 0, std::numeric_limits<double>::infinity(), 1)));
}

} // namespace
} // namespace morvane
