/*
 * Checks the per-frame mask of a tracked subject and the two operations built on it: cutting the
 * subject out of a layer and drawing an outline around it. The mask is rendered first for a time
 * and canvas size, and is then passed to the other two together with the picture they change.
 * Geometry is checked by probing pixels on either side of an edge worked out by hand. The last
 * test compares a projected mask with a polygon drawn independently from the same projection.
 */
#include "foreground/render/VideoForegroundRenderer.h"

#include "tracking/BlurTestSupport.h"
#include "tracking/CanvasTestSupport.h"

#include <QPainter>
#include <QPolygonF>

#include <gtest/gtest.h>

namespace morvane {
namespace {

// A grey PNG whose left `whiteColumns` columns of 8 are white.
QByteArray leftWhitePng(int whiteColumns) {
    // A new QImage holds undefined pixels, so it is filled before the white columns are set. Rows
    // are reached through scanLine because QImage may pad them.
    QImage picture(8, 8, QImage::Format_Grayscale8);
    picture.fill(0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < whiteColumns; ++x)
            picture.scanLine(y)[x] = 255;
    return test::encodedImage(picture);
}

// A subject in the middle quarter of a 1920 × 1080 canvas over [1, 2.5), measured on this very
// canvas: white until 1.5, grey 100 until the last mask at 2.
VideoForegroundMask subject() {
    VideoForegroundMask foreground;
    VideoBlurRegion& region = foreground.region;
    region.start = 1;
    region.end = 2.5;
    region.box = {0.25, 0.25, 0.5, 0.5};
    region.mode = VideoBlurMode::object;
    // Has to match the box above; moving the box alone makes the mask invalid, as the edited case
    // below shows.
    region.maskBox = region.box;
    // The last sample only marks where the masks end, so its grey of 30 is not expected anywhere,
    // although the region runs on to 2.5.
    region.maskSamples = CowVector<VideoBlurMaskSample>{{1, test::greyPng(8, 8, 255)},
                                                        {1.5, test::greyPng(8, 8, 100)},
                                                        {2, test::greyPng(8, 8, 30)}};
    // The same canvas on both sides gives a projection that changes nothing, so the box can be
    // read directly as canvas fractions.
    region.trackingProjection = TrackingProjection::make(test::canvas(), test::canvas());
    return foreground;
}

// Reads one byte per pixel, so it fits 8-bit grey images only.
uchar grey(const QImage& mask, int x, int y) {
    return mask.constScanLine(y)[x];
}

// At 400 × 200 the box covers x 100…300 and y 50…150. The probes at (101, 51), (98, 48) and (302,
// 152) sit just inside and just outside its corners. At 1.7 the mask from 1.5 is still in force
// and is not blended with the next one.
TEST(VideoForegroundRenderer, TheMaskInForceStretchedOverTheBox) {
    const VideoForegroundMask foreground = subject();
    const QSizeF canvas(400, 200);
    const QImage first = VideoForegroundRenderer::mask(foreground, 1, canvas);
    ASSERT_EQ(first.size(), QSize(400, 200));
    ASSERT_EQ(first.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(grey(first, 200, 100), 255);
    EXPECT_EQ(grey(first, 101, 51), 255);
    EXPECT_EQ(grey(first, 98, 48), 0);
    EXPECT_EQ(grey(first, 302, 152), 0);
    EXPECT_EQ(grey(VideoForegroundRenderer::mask(foreground, 1.7, canvas), 200, 100), 100);

    struct Case {
        const char* name;
        VideoForegroundMask foreground;
        double at;
        QSizeF canvas;
    };
    // Moves the box by 0.05 and leaves the measured box behind.
    VideoForegroundMask edited = foreground;
    edited.region.box = {0.2, 0.25, 0.5, 0.5};
    VideoForegroundMask disabled = foreground;
    disabled.region.enabled = false;
    VideoForegroundMask inverted = foreground;
    inverted.region.inverted = true;
    VideoForegroundMask unprojected = foreground;
    unprojected.region.trackingProjection.reset();
    // The sample is in force at 1.2 but can't be decoded, which has to end in no mask instead of a
    // failure.
    VideoForegroundMask damaged = foreground;
    damaged.region.maskSamples = CowVector<VideoBlurMaskSample>{
        {1, QByteArray("not a png, just some bytes")}, {2, std::nullopt}};
    // Each of these gives a null image, which callers treat as no subject. The masks are valid
    // from the first sample up to but not including the last, so 2 itself is already too late, and
    // 0.9 is before both the region and its masks.
    const Case none[] = {
        {"half a pixel wide", foreground, 1.2, QSizeF(0.5, 100)},
        {"40,000 wide", foreground, 1.2, QSizeF(40000, 100)},
        {"at the last mask", foreground, 2, canvas},
        {"after the last mask", foreground, 2.2, canvas},
        {"before the first", foreground, 0.9, canvas},
        {"box edited after the analysis", edited, 1.2, canvas},
        {"disabled", disabled, 1.2, canvas},
        {"inverted", inverted, 1.2, canvas},
        {"no projection", unprojected, 1.2, canvas},
        {"not a PNG", damaged, 1.2, canvas},
    };
    for (const Case& c : none)
        EXPECT_TRUE(VideoForegroundRenderer::mask(c.foreground, c.at, c.canvas).isNull()) << c.name;
}

TEST(VideoForegroundRenderer, ABoxPartlyOutsideIsStretchedAndCutAtTheEdge) {
    VideoForegroundMask foreground = subject();
    // The tracked centre at x = 1.05, off the canvas, puts the box over 0.8…1.3 of the width.
    foreground.region.samples = CowVector<ReframeSample>{{0, 1.05, 0.5, true, std::nullopt},
                                                         {3, 1.05, 0.5, true, std::nullopt}};
    foreground.region.maskSamples =
        CowVector<VideoBlurMaskSample>{{1, leftWhitePng(4)}, {2, leftWhitePng(4)}};
    // At 400 pixels wide the box spans 320…520 and the white half of its picture 320…420, so white
    // runs up to the frame's edge. Both tracking samples have the same centre, so the time of 1.2
    // doesn't move the box.
    const QImage mask = VideoForegroundRenderer::mask(foreground, 1.2, QSizeF(400, 200));
    ASSERT_FALSE(mask.isNull());
    // The white half of the PNG covers the visible 320…400; squeezed, 360…400 would be black.
    EXPECT_EQ(grey(mask, 325, 100), 255);
    EXPECT_EQ(grey(mask, 395, 100), 255);
    EXPECT_EQ(grey(mask, 315, 100), 0);
}

TEST(VideoForegroundRenderer, OcclusionCutsTheSubjectOutOfALayer) {
    const QImage subjectMask = VideoForegroundRenderer::mask(subject(), 1.2, QSizeF(400, 200));
    QImage layer(100, 40, QImage::Format_RGBA8888_Premultiplied);
    layer.fill(QColor(0, 255, 0));
    // QImage shares its pixels until one copy is written to, so this copy keeps the green picture
    // when the layer is cut.
    const QImage untouched = layer;
    // The layer lies over the subject's left edge at x = 100.
    VideoForegroundRenderer::occlude(layer, QPoint(50, 80), subjectMask);
    // The layer's corner is at (50, 80) on the canvas. Its pixel (10, 10) is therefore canvas (60,
    // 90), left of the subject, and (60, 10) is (110, 90), inside it.
    EXPECT_EQ(layer.pixelColor(10, 10), QColor(0, 255, 0));
    EXPECT_EQ(layer.pixelColor(60, 10).alpha(), 0);
    // The same cut on a grey layer, which has no alpha: the covered pixels go to 0 and the others
    // keep their 200.
    QImage grey(100, 40, QImage::Format_Grayscale8);
    grey.fill(200);
    VideoForegroundRenderer::occlude(grey, QPoint(50, 80), subjectMask);
    EXPECT_EQ(grey.constScanLine(10)[10], 200);
    EXPECT_EQ(grey.constScanLine(10)[60], 0);
    // No subject, no cut.
    QImage kept = untouched;
    VideoForegroundRenderer::occlude(kept, QPoint(50, 80), QImage());
    EXPECT_EQ(kept, untouched);
}

TEST(VideoForegroundRenderer, OutlineRadiusAndRing) {
    VideoForegroundMask foreground = subject();
    // Changes the shared foreground's width on each call, so the width must be set again before
    // the outline is drawn below.
    const auto radius = [&](double width, int w, int h) {
        foreground.outlineWidth = width;
        return VideoForegroundRenderer::outlineRadius(foreground, w, h);
    };
    // The width is scaled by height / 720 and rounded up: 4.5 gives 5, and 0.05 gives 1, so a thin
    // outline doesn't vanish. The third, 30 · 2160 / 720 = 90, is held at 64.
    EXPECT_EQ(radius(3, 1920, 1080), 5);
    EXPECT_EQ(radius(0.1, 640, 360), 1);
    EXPECT_EQ(radius(30, 4096, 2160), 64);

    foreground.outlineEnabled = true;
    foreground.outlineWidth = 3;
    foreground.outlineColor = {1, 0, 0, 1};
    QImage frame(400, 200, QImage::Format_RGBA8888_Premultiplied);
    frame.fill(QColor(0, 0, 255));
    const QImage subjectMask = VideoForegroundRenderer::mask(foreground, 1.2, QSizeF(400, 200));
    // 200 pixels high: r = ceil(3 · 200 / 720) = 1, so the ring is the pixel row and column
    // just outside the subject.
    const QImage ringed = VideoForegroundRenderer::outline(frame, foreground, subjectMask);
    // The subject fills columns 100…299 and rows 50…149. Column 99, row 49 and column 300 are the
    // first ones outside it and take the colour; column 98 is already two away. The subject's own
    // pixels stay as they were.
    EXPECT_EQ(ringed.pixelColor(99, 100), QColor(255, 0, 0));
    EXPECT_EQ(ringed.pixelColor(200, 49), QColor(255, 0, 0));
    EXPECT_EQ(ringed.pixelColor(98, 100), QColor(0, 0, 255));
    EXPECT_EQ(ringed.pixelColor(100, 100), QColor(0, 0, 255));
    EXPECT_EQ(ringed.pixelColor(300, 100), QColor(255, 0, 0));
    // Half red over blue leaves a red of about 128.
    foreground.outlineColor.alpha = 0.5;
    EXPECT_NEAR(
        VideoForegroundRenderer::outline(frame, foreground, subjectMask).pixelColor(99, 100).red(),
        128, 1);
    // Three ways to have no outline: a transparent colour, the switch off, and no foreground at
    // all. Each returns the frame pixel for pixel. The alpha goes back to 1 before the switch is
    // tested, so that the switch alone is the cause.
    foreground.outlineColor.alpha = 0;
    EXPECT_EQ(VideoForegroundRenderer::outline(frame, foreground, subjectMask), frame);
    foreground.outlineColor.alpha = 1;
    foreground.outlineEnabled = false;
    EXPECT_EQ(VideoForegroundRenderer::outline(frame, foreground, subjectMask), frame);
    EXPECT_EQ(VideoForegroundRenderer::outline(frame, std::nullopt, subjectMask), frame);
}

TEST(VideoForegroundRenderer, AMaskFromAnotherCanvasIsCarriedThroughTheProjection) {
    VideoForegroundMask foreground = subject();
    VideoBlurRegion& region = foreground.region;
    region.start = 0;
    region.end = 10;
    region.box = {0.3, 0.4, 0.2, 0.2};
    region.maskBox = region.box;
    region.maskSamples = CowVector<VideoBlurMaskSample>{{0, test::greyPng(16, 16, 255)},
                                                        {10, test::greyPng(16, 16, 255)}};
    // Measured on the plain canvas, shown under a 2× zoom into (0.4, 0.6).
    region.trackingProjection = TrackingProjection::make(
        test::canvas(), test::canvas(std::nullopt, {test::wholeCanvasZoom(2, 0.4, 0.6)}));
    // Makes sure the zoom is really taken into account; with an identity the test would pass
    // without any projection being done.
    ASSERT_FALSE(region.trackingProjection->geometryIdentity);
    ASSERT_TRUE(foreground.supportsProjection());
    const QSize size(1920, 1080);
    const QImage mask = VideoForegroundRenderer::mask(foreground, 5, QSizeF(size));
    ASSERT_FALSE(mask.isNull());

    // The expected shape starts from the region's own anchor rectangle at the same time and passes
    // the same centre to the projection, so that only the drawing of the mask is compared.
    const QRectF anchor = *region.roundedTrackingAnchorRect(5);
    QPolygonF expected;
    // The corners go round the rectangle in order; a different order would make the polygon cross
    // itself.
    for (const QPointF& corner :
         {anchor.topLeft(), anchor.topRight(), anchor.bottomRight(), anchor.bottomLeft()}) {
        const QPointF point = *region.trackingProjection->point(corner, 5, anchor.center());
        expected << QPointF(point.x() * size.width(), point.y() * size.height());
    }
    QImage drawn(size, QImage::Format_Grayscale8);
    drawn.fill(0);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter painter(&drawn);
        // A pen would add a border beyond the polygon's edge and so enlarge the expected area.
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawPolygon(expected);
    }
    // Counts the pixels white in both pictures and those white in at least one. Their ratio is 1
    // for equal shapes and falls for a shift as well as for a wrong size.
    long both = 0, either = 0;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const bool a = grey(mask, x, y) > 127;
            const bool b = grey(drawn, x, y) > 127;
            both += a && b;
            either += a || b;
        }
    // Guards the division below and rules out a match between two nearly empty pictures. The box
    // of 0.2 × 0.2 doubled covers roughly 768 × 432 pixels, far above this limit.
    ASSERT_GT(either, 10000);
    // The 2% left over allows for edge pixels that the two ways of drawing round differently.
    EXPECT_GE(double(both) / either, 0.98);
    // The zoom enlarges the box twice.
    EXPECT_NEAR(expected.boundingRect().width(), 2 * anchor.width() * size.width(), 2);
}

} // namespace
} // namespace morvane
