#include "media/render/VideoMediaRenderer.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace morvane {
namespace {

namespace Renderer = VideoMediaRenderer;

constexpr int canvasWidth = 1000;
constexpr int canvasHeight = 500;

QImage solid(QSize size, QColor colour, QImage::Format format = QImage::Format_RGBA8888) {
    QImage image(size, format);
    image.fill(colour);
    return image;
}

QImage base(QColor colour = Qt::gray) {
    return solid(QSize(canvasWidth, canvasHeight), colour);
}

// A 200 × 100 picture: red up to column `boundary`, blue after it.
QImage twoColours(int boundary = 100) {
    QImage image = solid(QSize(200, 100), Qt::blue, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < boundary; ++x)
            image.setPixelColor(x, y, Qt::red);
    return image;
}

VideoMediaOverlay overlay(double width = 0.3) {
    VideoMediaOverlay o;
    o.kind = VideoMediaKind::image;
    o.sourceWidth = 200;
    o.sourceHeight = 100;
    o.start = 0;
    o.end = 10;
    o.width = width;
    return o;
}

QImage draw(const QImage& onto, const std::vector<VideoMediaOverlay>& overlays,
            const QImage& picture, double time = 5) {
    Renderer::Pictures images;
    for (const VideoMediaOverlay& o : overlays)
        images[o.id] = picture;
    return Renderer::image(onto, overlays, {}, images, time, {});
}

bool isRed(QColor c) {
    return c.red() > 200 && c.green() < 60 && c.blue() < 60;
}
bool isBlue(QColor c) {
    return c.blue() > 200 && c.red() < 60 && c.green() < 60;
}

TEST(VideoMediaRenderer, PlacesThePictureInItsFrame) {
    const VideoMediaOverlay o = overlay();
    const QImage result = draw(base(), {o}, twoColours());
    ASSERT_EQ(result.size(), QSize(canvasWidth, canvasHeight));
    EXPECT_EQ(result.format(), QImage::Format_RGBA8888);
    // Frame (350, 175, 300, 150).
    EXPECT_TRUE(isRed(result.pixelColor(351, 176)));
    EXPECT_TRUE(isBlue(result.pixelColor(648, 323)));
    EXPECT_EQ(result.pixelColor(349, 250), QColor(Qt::gray));
    EXPECT_EQ(result.pixelColor(500, 174), QColor(Qt::gray));
    EXPECT_EQ(result.pixelColor(500, 325), QColor(Qt::gray));

    // Outside its range, or with a time that is not finite, nothing is drawn.
    EXPECT_EQ(draw(base(), {o}, twoColours(), 10), base());
    EXPECT_EQ(draw(base(), {o}, twoColours(), std::numeric_limits<double>::quiet_NaN()), base());
}

TEST(VideoMediaRenderer, FitFillAndSourceZoom) {
    // A square picture in a 2:1 frame.
    QImage square = solid(QSize(100, 100), Qt::red, QImage::Format_RGBA8888_Premultiplied);
    VideoMediaOverlay o = overlay();
    o.aspectRatioOverride = 2;
    o.fit = SmartFitMode::fit;
    QImage result = draw(base(), {o}, square);
    // Fit: 150 × 150 in the middle, transparent margins show the base.
    EXPECT_EQ(result.pixelColor(420, 250), QColor(Qt::gray));
    EXPECT_TRUE(isRed(result.pixelColor(430, 250)));
    EXPECT_EQ(result.pixelColor(580, 250), QColor(Qt::gray));
    o.fit = SmartFitMode::fill;
    result = draw(base(), {o}, square);
    EXPECT_TRUE(isRed(result.pixelColor(352, 250)));
    EXPECT_TRUE(isRed(result.pixelColor(647, 250)));

    // The colour boundary at column 75 of 200 lies at x 462.5; zoom 2 about the centre (500)
    // moves it to 425.
    o = overlay();
    result = draw(base(), {o}, twoColours(75));
    EXPECT_TRUE(isRed(result.pixelColor(440, 250)));
    EXPECT_TRUE(isBlue(result.pixelColor(470, 250)));
    o.sourceZoom = 2;
    result = draw(base(), {o}, twoColours(75));
    EXPECT_TRUE(isRed(result.pixelColor(415, 250)));
    EXPECT_TRUE(isBlue(result.pixelColor(435, 250)));

    // A crop of the right half shows only blue.
    o = overlay();
    o.sourceCrop = SubjectBox{0.5, 0, 0.5, 1};
    o.aspectRatioOverride = 2;
    result = draw(base(), {o}, twoColours());
    EXPECT_TRUE(isBlue(result.pixelColor(352, 177)));
}

TEST(VideoMediaRenderer, RoundedCornersFollowTheExportFormula) {
    VideoMediaOverlay o = overlay();
    o.cornerRadius = 0.2;
    const QImage white = solid(QSize(200, 100), Qt::white, QImage::Format_RGBA8888_Premultiplied);
    const QImage result = draw(base(Qt::black), {o}, white);
    // r = 0.2 · 150 = 30: every pixel of each corner square is white × the coverage.
    const double r = 30;
    int worst = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x) {
            const double d = std::hypot(r - (x + 0.5), r - (y + 0.5));
            const int expected = int(std::lround(std::clamp(r + 0.5 - d, 0.0, 1.0) * 255));
            for (const QPoint& p : {QPoint(350 + x, 175 + y), QPoint(649 - x, 175 + y),
                                    QPoint(350 + x, 324 - y), QPoint(649 - x, 324 - y)})
                worst = std::max(worst, std::abs(result.pixelColor(p).red() - expected));
        }
    EXPECT_LE(worst, 1);
    EXPECT_EQ(result.pixelColor(380, 176), QColor(Qt::white));
}

TEST(VideoMediaRenderer, ShadowLiesBelowWithTheFramesRadius) {
    // A 200 × 100 frame at (400, 200): r = 3.5, moved down by 2.45, σ = r, alpha 0.6.
    VideoMediaOverlay o = overlay(0.2);
    o.shadow = 1;
    const QImage white = solid(QSize(200, 100), Qt::white, QImage::Format_RGBA8888_Premultiplied);
    const QImage result = draw(base(Qt::white), {o}, white);
    const double sigma = 3.5;
    const auto expectedShade = [&](double distanceBelowTopOfShadow) {
        // A blurred edge: the share of the shifted silhouette over the pixel.
        return 0.6 * 0.5 * std::erfc(distanceBelowTopOfShadow / (sigma * std::sqrt(2.0)));
    };
    int worst = 0;
    for (int k = 0; k < 12; ++k) {
        // Below the bottom edge (row 300 + k), the silhouette's edge is at 300 + 2.45.
        const double below = expectedShade(300 + k + 0.5 - 302.45);
        worst = std::max(worst, std::abs(255 - result.pixelColor(500, 300 + k).red() -
                                         int(std::lround(255 * below))));
        // Above the top edge (row 199 − k), the edge is at 200 + 2.45.
        const double above = expectedShade(202.45 - (199 - k + 0.5));
        worst = std::max(worst, std::abs(255 - result.pixelColor(500, 199 - k).red() -
                                         int(std::lround(255 * above))));
    }
    EXPECT_LE(worst, 3);
    EXPECT_LT(result.pixelColor(500, 301).red(), result.pixelColor(500, 198).red());

    const Renderer::PlacedLayer small = Renderer::shadow(
        solid(QSize(20, 10), Qt::white, QImage::Format_RGBA8888_Premultiplied), 1, QSizeF(20, 10));
    // r = 1 (the least): grown by 4 pixels a side.
    EXPECT_EQ(small.origin, QPoint(-4, -4));
    EXPECT_EQ(small.image.size(), QSize(28, 18));
}

TEST(VideoMediaRenderer, ExitFadeHalvesLayerAndShadow) {
    VideoMediaOverlay o = overlay();
    o.exitAnimation = VideoMediaEntrance::smooth;
    o.exitDuration = 1;
    ASSERT_DOUBLE_EQ(o.exitOpacity(9.5), 0.5);
    const QImage white = solid(QSize(200, 100), Qt::white, QImage::Format_RGBA8888_Premultiplied);
    const QImage result = draw(base(Qt::black), {o}, white, 9.5);
    EXPECT_NEAR(result.pixelColor(500, 250).red(), 128, 1);
}

TEST(VideoMediaRenderer, RotatedLayerStandsUpright) {
    VideoMediaOverlay o = overlay();
    o.transform = VideoOverlayTransform{};
    o.transform->rotationDegrees = 90;
    const QImage result = draw(base(), {o}, twoColours());
    // 300 × 150 turned about its centre: 150 wide, 300 high, red (the left) on top.
    EXPECT_TRUE(isRed(result.pixelColor(500, 110)));
    EXPECT_TRUE(isBlue(result.pixelColor(500, 390)));
    EXPECT_EQ(result.pixelColor(360, 250), QColor(Qt::gray));
}

TEST(VideoMediaRenderer, TinyHugeAndTooManyLayers) {
    // A frame 0.4 pixel wide is drawn 1 pixel wide, as the export lays it: from its centre
    // (500, 250) less half a pixel, cut toward zero.
    VideoMediaOverlay tiny = overlay(0.4 / canvasWidth);
    tiny.aspectRatioOverride = 1;
    QImage result = draw(base(), {tiny}, twoColours(200));
    EXPECT_TRUE(isRed(result.pixelColor(499, 249)));
    EXPECT_EQ(result.pixelColor(498, 249), QColor(Qt::gray));
    EXPECT_EQ(result.pixelColor(500, 249), QColor(Qt::gray));
    EXPECT_EQ(result.pixelColor(499, 250), QColor(Qt::gray));

    // Wider than 65,536 pixels: nothing.
    EXPECT_EQ(draw(base(), {overlay(70)}, twoColours()), base());

    // 4,097 overlays, a block among them: the base unchanged, without its placement.
    std::vector<VideoMediaOverlay> many(4097, overlay());
    many[0].mode = VideoMediaMode::block;
    many[0].viewport = SubjectBox{0, 0.6, 1, 0.4};
    EXPECT_EQ(draw(base(), many, twoColours()), base());
    // An empty list: the base itself.
    EXPECT_EQ(draw(base(), {}, twoColours()), base());
}

TEST(VideoMediaRenderer, BlockPushesTheBaseUp) {
    // Each row of the base has its own shade.
    QImage rows(canvasWidth, canvasHeight, QImage::Format_RGBA8888);
    for (int y = 0; y < canvasHeight; ++y)
        for (int x = 0; x < canvasWidth; ++x)
            rows.setPixelColor(x, y, QColor(y / 2, 0, 255 - y / 2));
    VideoMediaOverlay panel = overlay();
    panel.mode = VideoMediaMode::block;
    panel.viewport = SubjectBox{0, 0.6, 1, 0.4};
    const std::vector<VideoMediaOverlay> list{panel};
    // Without a picture the block is not drawn: the base moved and black below.
    const QImage moved = Renderer::baseImage(rows, list, 5, {});
    for (int y : {0, 150, 299})
        EXPECT_EQ(moved.pixelColor(10, y), rows.pixelColor(10, y + 100)) << y;
    EXPECT_EQ(moved.pixelColor(10, 300), QColor(Qt::black));
    EXPECT_EQ(moved.pixelColor(10, 499), QColor(Qt::black));
    EXPECT_EQ(Renderer::image(rows, list, {}, {}, 5, {}), moved);
    // With the picture the block covers the black band with fill.
    const QImage drawn = draw(rows, list, twoColours());
    EXPECT_TRUE(isRed(drawn.pixelColor(10, 400)));
    EXPECT_TRUE(isBlue(drawn.pixelColor(990, 400)));
}

TEST(VideoMediaRenderer, BackgroundRemovalNeedsTheSubjectMask) {
    VideoMediaOverlay o = overlay();
    o.backgroundRemoval = VideoMediaBackgroundRemoval{};
    o.backgroundRemoval.mutate().foreground.region.enabled = true;
    Renderer::Pictures images{{o.id, twoColours()}};
    // No mask available: the media is hidden.
    EXPECT_EQ(Renderer::image(base(), std::vector{o}, {}, images, 5, {}), base());
    // The mask keeps its subject (the left half).
    const Renderer::SubjectMask left = [](const VideoForegroundMask&, double, QSize size) {
        QImage mask(size, QImage::Format_Grayscale8);
        mask.fill(0);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width() / 2; ++x)
                mask.scanLine(y)[x] = 255;
        return mask;
    };
    const QImage kept = Renderer::image(base(), std::vector{o}, {}, images, 5, {}, {}, left);
    EXPECT_TRUE(isRed(kept.pixelColor(360, 250)));
    EXPECT_EQ(kept.pixelColor(640, 250), QColor(Qt::gray));
    // A disabled region leaves the picture whole.
    o.backgroundRemoval.mutate().foreground.region.enabled = false;
    const QImage whole = Renderer::image(base(), std::vector{o}, {}, images, 5, {});
    EXPECT_TRUE(isBlue(whole.pixelColor(640, 250)));
}

} // namespace
} // namespace morvane
