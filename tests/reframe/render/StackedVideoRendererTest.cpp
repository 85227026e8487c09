/*
 * Compares the picture drawn for a stacked layout with independent references: ffmpeg running the
 * layout's own filter graph on the same generated picture, and crops scaled by Qt. The helpers
 * make that source, run a graph, test an area for black and build panels; the tests go from plain
 * halves to smart panels, input with nothing to draw, fitted panels, translucent frames and whole
 * plans. Where ffmpeg is the reference, sizes are asserted first, so a failed render does not
 * reach the comparison. The PSNR limits leave room for differing scalers and rise to 99 where both
 * sides come from the same drawing.
 */
#include "reframe/render/StackedVideoRenderer.h"

#include "support/ImageComparison.h"
#include "support/MediaFixtures.h"

#include <QPainter>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace morvane;

namespace {

// One 1920 × 1080 testsrc2 picture, as a PNG made by ffmpeg.
QString sourcePicture() {
    return test::MediaFixtures::make(QStringLiteral("stacked-source-1080.png"),
                                     {QStringLiteral("-f"), QStringLiteral("lavfi"),
                                      QStringLiteral("-i"),
                                      QStringLiteral("testsrc2=size=1920x1080:rate=1:duration=1"),
                                      QStringLiteral("-frames:v"), QStringLiteral("1")});
}

// The export's layout graph run by ffmpeg on that picture. The graph's pictures are BT.709
// YCbCr: they are turned back into RGB with that matrix. Their colours are 4:2:0, so pictures
// are compared by brightness.
QImage exported(const QString& name, const std::string& graph) {
    // The suffix takes its input from the label [stacked], so a graph handed to this function has
    // to end in it; [rgb] is then the output that gets mapped.
    const QString rgb = QStringLiteral(";[stacked]scale=in_color_matrix=bt709,format=rgb24[rgb]");
    return QImage(test::MediaFixtures::make(
                      name,
                      {QStringLiteral("-i"), sourcePicture(), QStringLiteral("-filter_complex"),
                       QString::fromStdString(graph) + rgb, QStringLiteral("-map"),
                       QStringLiteral("[rgb]"), QStringLiteral("-frames:v"), QStringLiteral("1")}))
        .convertToFormat(QImage::Format_RGBA8888);
}

// RGBA8888 holds red, green, blue and alpha bytes in that order and not premultiplied, which the
// translucency test relies on when it rewrites alpha in place.
QImage source() {
    return QImage(sourcePicture()).convertToFormat(QImage::Format_RGBA8888);
}

// Alpha is left out of the comparison, since a QColor built from a QRgb drops it. An area without
// rows or columns counts as black, so a caller has to know that there is something to look at.
bool isBlack(const QImage& image, const QRect& area) {
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (QColor(image.pixel(x, y)) != QColor(Qt::black))
                return false;
    return true;
}

// The box is left, top, width and height in fractions of the frame: {0.1, 0.1, 0.4, 0.8} on 1920 ×
// 1080 is 768 × 864 pixels from (192, 108).
SmartPanel panelOf(SubjectBox sourceBox, SmartFitMode fit = SmartFitMode::fill) {
    SmartPanel panel;
    panel.source = sourceBox;
    panel.fit = fit;
    return panel;
}

TEST(StackedVideoRenderer, TwoHalvesDrawWhatTheExportDraws) {
    const StackedLayout layout;
    const QImage preview = StackedVideoRenderer::image(source(), layout, 1920, 1080, 1080, 0);
    ASSERT_EQ(preview.size(), QSize(1080, 1920));
    const QImage expected = exported(QStringLiteral("stacked-halves-export.png"),
                                     layout.filterGraph(1920, 1080, 1080, 0));
    ASSERT_EQ(expected.size(), QSize(1080, 1920));
    EXPECT_GE(test::lumaPsnr(preview, expected), 35);

    // The top block shows the left half: its 960 columns scaled to 1080 × 1216, trimmed by 128
    // rows at the top and bottom.
    const QImage left = source()
                            .copy(0, 0, 960, 1080)
                            .scaled(1080, 1216, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // 960 × 1080 enlarged by 1.125 is 1080 × 1215, taken to the even height 1216; (1216 − 960) / 2
    // gives the 128 rows trimmed on each side. No 4:2:0 step lies in this reference, so full
    // colour can be compared, not just brightness.
    EXPECT_GE(test::psnr(preview.copy(0, 0, 1080, 960), left.copy(0, 128, 1080, 960)), 35);
    const QImage right = source()
                             .copy(960, 0, 960, 1080)
                             .scaled(1080, 1216, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    EXPECT_GE(test::psnr(preview.copy(0, 960, 1080, 960), right.copy(0, 128, 1080, 960)), 35);

    // A proxy frame of a quarter of the pixels gives the same picture.
    const QImage proxy = source().scaled(960, 540, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The source size passed in stays 1920 × 1080 although the frame is 960 × 540: the layout is
    // worked out for the source, and the smaller frame merely stands for it.
    EXPECT_GE(
        test::lumaPsnr(StackedVideoRenderer::image(proxy, layout, 1920, 1080, 1080, 0), preview),
        35);
}

TEST(StackedVideoRenderer, LayoutsDrawnAtTheDeliveredSizeLookAsTheExportScaled) {
    const SmartLayout smart =
        SmartLayout::arranged({panelOf({0.1, 0.1, 0.4, 0.8}), panelOf({0.55, 0.2, 0.3, 0.5}),
                               panelOf({0, 0.5, 0.3, 0.5})},
                              std::nullopt, std::nullopt);
    // An invalid layout is drawn as a black canvas, so a mistake in these panels should stop the
    // test here and not show up as a poor match.
    ASSERT_TRUE(smart.isValid());
    StackedLayout smartLayout;
    smartLayout.smart = smart;
    StackedLayout shifted;
    // The two blocks are changed in different ways, so mixing up their settings would show in the
    // picture.
    shifted.top.horizontal = 0.3;
    shifted.bottom.zoom = 1.5;
    shifted.bottom.inward = 0.2;
    ASSERT_TRUE(shifted.isValid());
    struct Case {
        const char* name;
        StackedLayout layout;
        std::int64_t outputWidth;
        // Empty: the output frame's own size.
        QSize size;
    };
    // The sizes cover the output's own size, a smaller one (1080 × 1920 drawn at 540 × 960) and a
    // larger one (720 × 1280 drawn at 864 × 1536).
    const std::vector<Case> cases = {
        {"smart", smartLayout, 1080, QSize()},
        {"smart-540", smartLayout, 1080, QSize(540, 960)},
        {"smart-720-at-864", smartLayout, 720, QSize(864, 1536)},
        {"halves-540", StackedLayout{}, 1080, QSize(540, 960)},
        {"shifted-540", shifted, 1080, QSize(540, 960)},
    };
    for (const Case& c : cases) {
        const QImage preview =
            StackedVideoRenderer::image(source(), c.layout, 1920, 1080, c.outputWidth, 0, c.size);
        const QSize output = StackedVideoRenderer::outputSize(c.outputWidth);
        const QSize delivered = c.size.isEmpty() ? output : c.size;
        ASSERT_EQ(preview.size(), delivered) << c.name;
        std::string graph = c.layout.smart ? c.layout.smart->filterGraph(1920, 1080, c.outputWidth,
                                                                         0, 0, std::nullopt)
                                           : c.layout.filterGraph(1920, 1080, c.outputWidth, 0);
        // The graph ends in its "[stacked]" label: the export scaled to the delivered size.
        if (delivered != output)
            graph = graph.substr(0, graph.size() - 9) +
                    "[full];[full]scale=" + std::to_string(delivered.width()) + ":" +
                    std::to_string(delivered.height()) + "[stacked]";
        const QImage expected =
            exported(QStringLiteral("stacked-%1-export.png").arg(QLatin1String(c.name)), graph);
        ASSERT_EQ(expected.size(), delivered) << c.name;
        EXPECT_GE(test::lumaPsnr(preview, expected), 35) << c.name;
    }
}

TEST(StackedVideoRenderer, NothingToDrawGivesABlackCanvas) {
    StackedLayout invalid;
    // This zoom is out of range and makes the whole layout invalid, though the bottom block is
    // untouched.
    invalid.top.zoom = 4;
    SmartPanel webcam = panelOf({0, 0, 0.5, 0.5});
    webcam.webcamGroupID = QUuid::createUuid();
    StackedLayout webcamOnly;
    webcamOnly.smart = SmartLayout::arranged({webcam}, std::nullopt, std::nullopt);
    // The layout has to be valid here, or the case would repeat the invalid one. Its single panel
    // belongs to a webcam group, so the source frame has nothing to show in it.
    ASSERT_TRUE(webcamOnly.isValid());
    struct Case {
        const char* name;
        QImage frame;
        StackedLayout layout;
        std::int64_t sourceWidth;
        std::int64_t outputWidth;
        QSize size;
    };
    // The canvas keeps the output's size even when nothing is drawn. A width of 1 is raised to 2,
    // and the height 3 agrees with 2 × 16 / 9 = 3.56 cut to a whole number.
    const std::vector<Case> cases = {
        {"invalid layout", source(), invalid, 1920, 1080, QSize(1080, 1920)},
        {"missing frame", QImage(), StackedLayout{}, 1920, 720, QSize(720, 1280)},
        {"zero source size", source(), StackedLayout{}, 0, 1080, QSize(1080, 1920)},
        {"webcam panels only", source(), webcamOnly, 1920, 1080, QSize(1080, 1920)},
        {"output width under 2", source(), invalid, 1920, 1, QSize(2, 3)},
    };
    for (const Case& c : cases) {
        const QImage picture =
            StackedVideoRenderer::image(c.frame, c.layout, c.sourceWidth, 1080, c.outputWidth, 0);
        // The size check carries weight of its own: a null picture has an empty rectangle, which
        // isBlack would accept.
        EXPECT_EQ(picture.size(), c.size) << c.name;
        EXPECT_TRUE(isBlack(picture, picture.rect())) << c.name;
    }
}

TEST(StackedVideoRenderer, FitLeavesBarsInsideItsBlock) {
    // A crop wider than its 9:16 block, fitted: bars above and below the picture.
    StackedLayout layout;
    // The crop is 576 × 864 pixels. Fitted to a width of 1080 it becomes 1620 rows high, which
    // leaves 300 of the 1920 rows for the two bars, about 150 each.
    layout.smart = SmartLayout::arranged({panelOf({0.2, 0.1, 0.3, 0.8}, SmartFitMode::fit)},
                                         std::nullopt, std::nullopt);
    const QImage picture = StackedVideoRenderer::image(source(), layout, 1920, 1080, 1080, 0);
    const SmartPanelGeometry g = layout.smart->panels[0].geometry(1920, 1080, 1080, 0);
    // Without a gap the area above would have no rows, and the check for black would pass without
    // reading a pixel.
    ASSERT_GT(g.imageRect.y(), g.destinationRect.y());
    const QRect above(int(g.destinationRect.x()), int(g.destinationRect.y()),
                      int(g.destinationRect.width()), int(g.imageRect.y() - g.destinationRect.y()));
    // The bottom of a QRectF is its y plus its height, one past the last row. Starting a row later
    // skips the picture's edge, and the height is one less to match: from 1770 to 1920 the area
    // runs from row 1771 through 1919.
    const QRect below(int(g.destinationRect.x()), int(g.imageRect.bottom()) + 1,
                      int(g.destinationRect.width()),
                      int(g.destinationRect.bottom() - g.imageRect.bottom()) - 1);
    EXPECT_TRUE(isBlack(picture, above));
    EXPECT_TRUE(isBlack(picture, below));
    EXPECT_FALSE(isBlack(picture, g.imageRect.toRect()));
}

TEST(StackedVideoRenderer, TranslucentPixelsAreDrawnOverBlack) {
    // The left half of the frame at half opacity: the top block (the left half) shows it over
    // black, the bottom block (the opaque right half) as it is.
    QImage translucent = source();
    for (int y = 0; y < translucent.height(); ++y) {
        // Read as little-endian, the four bytes put alpha in the top eight bits on any host, so
        // the mask keeps the colours and 128 replaces alpha alone.
        auto* row = reinterpret_cast<QRgb*>(translucent.scanLine(y));
        for (int x = 0; x < translucent.width() / 2; ++x)
            row[x] =
                qToLittleEndian((qFromLittleEndian(row[x]) & 0x00ffffffu) | (quint32(128) << 24));
    }
    const StackedLayout layout;
    const QImage picture = StackedVideoRenderer::image(translucent, layout, 1920, 1080, 1080, 0);
    const QImage opaque = StackedVideoRenderer::image(source(), layout, 1920, 1080, 1080, 0);
    ASSERT_EQ(picture.size(), QSize(1080, 1920));
    // The reference is the opaque preview with each channel multiplied by 128 / 255, which is what
    // half opacity over black gives: 200 becomes 100.
    QImage darkened = opaque.copy(0, 0, 1080, 960);
    for (int y = 0; y < darkened.height(); ++y)
        for (int x = 0; x < darkened.width(); ++x) {
            const QRgb pixel = darkened.pixel(x, y);
            darkened.setPixel(
                x, y,
                qRgb(qRed(pixel) * 128 / 255, qGreen(pixel) * 128 / 255, qBlue(pixel) * 128 / 255));
        }
    // The canvas itself has to stay opaque; blending must not leave the frame's alpha of 128 in
    // the result.
    bool allOpaque = true;
    for (int y = 0; y < picture.height() && allOpaque; ++y)
        for (int x = 0; x < picture.width() && allOpaque; ++x)
            allOpaque = qAlpha(picture.pixel(x, y)) == 255;
    EXPECT_TRUE(allOpaque);
    EXPECT_GE(test::psnr(picture.copy(0, 0, 1080, 960), darkened), 40);
    EXPECT_GE(test::psnr(picture.copy(0, 960, 1080, 960), opaque.copy(0, 960, 1080, 960)), 99);
}

TEST(StackedVideoRenderer, CompositionRendersThePlanAtTheSizeAskedFor) {
    VerticalReframe plan = VerticalReframe::stacked(0, 3, 1920, 1080, 1080);
    av::VideoComposition video = StackedVideoRenderer::composition(plan);
    EXPECT_EQ(video.renderSize, QSize(1080, 1920));
    av::CompositorRequest request;
    // The request is filled by hand, so the compositor runs without any media being read. Its
    // render size is copied from the composition, and again after each new one, to keep the two in
    // step.
    request.sourceFrames[1] = source();
    request.renderSize = video.renderSize;
    EXPECT_GE(
        test::psnr(video.compositor(request),
                   StackedVideoRenderer::image(source(), StackedLayout{}, 1920, 1080, 1080, 0)),
        99);
    // The preview's canvas is smaller than the plan's output: the frames are drawn at its size.
    video = StackedVideoRenderer::composition(plan, QSize(864, 1536));
    EXPECT_EQ(video.renderSize, QSize(864, 1536));
    request.renderSize = video.renderSize;
    EXPECT_GE(test::psnr(video.compositor(request),
                         StackedVideoRenderer::image(source(), StackedLayout{}, 1920, 1080, 1080, 0,
                                                     QSize(864, 1536))),
              99);
    // An invalid plan shows two halves at rest.
    plan.stackedLayout->top.zoom = 7;
    // The plan's width still counts although its layout is dropped, hence 720 × 1280. This differs
    // from image(), which draws an invalid layout black.
    plan.outputWidth = 720;
    video = StackedVideoRenderer::composition(plan);
    EXPECT_EQ(video.renderSize, QSize(720, 1280));
    request.renderSize = video.renderSize;
    EXPECT_GE(
        test::psnr(video.compositor(request),
                   StackedVideoRenderer::image(source(), StackedLayout{}, 1920, 1080, 720, 0)),
        99);
}

} // namespace
