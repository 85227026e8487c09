#include "reframe/render/ReframeLayoutLayer.h"

#include "blur/render/VideoBlurPreview.h"
#include "document/ClipSegment.h"
#include "editor/assembly/StandardPreviewLayers.h"
#include "platform/av/MediaTime.h"
#include "reframe/TimedVerticalReframe.h"
#include "reframe/render/StackedVideoRenderer.h"
#include "support/ImageComparison.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace morvane;

namespace {

// A 1920 × 1080 frame: red left half, blue right half.
QImage halves() {
    QImage frame(1920, 1080, QImage::Format_RGBA8888);
    QPainter painter(&frame);
    painter.fillRect(0, 0, 960, 1080, Qt::red);
    painter.fillRect(960, 0, 960, 1080, Qt::blue);
    return frame;
}

VerticalReframe montage() {
    VerticalReframe plan = VerticalReframe::stacked(0, 4, 1920, 1080, 1080);
    plan.stackedLayout.reset();
    plan.timelinePlans = CowVector<TimedVerticalReframe>(
        {TimedVerticalReframe{0, 2, VerticalReframe::stacked(0, 2, 1920, 1080, 720)},
         TimedVerticalReframe{2, 4, std::nullopt}});
    return plan;
}

TEST(ReframeLayoutLayer, OnlyLayoutPlansReplaceTheFrame) {
    VerticalReframe crop = VerticalReframe::stacked(0, 4, 1920, 1080, 1080);
    crop.stackedLayout.reset();
    ASSERT_TRUE(crop.isValid());
    VerticalReframe invalid = VerticalReframe::stacked(0, 4, 1920, 1080, 1080);
    invalid.stackedLayout->top.zoom = 9;
    EXPECT_FALSE(ReframeLayoutLayer::make(std::nullopt));
    EXPECT_FALSE(ReframeLayoutLayer::make(invalid));
    // A crop plan keeps the whole frame: it asks for no still, composition or canvas of its own.
    const auto cropped = ReframeLayoutLayer::make(crop);
    ASSERT_TRUE(cropped);
    EXPECT_FALSE(cropped->wantsEffects());
    EXPECT_FALSE(cropped->needsComposition());
    EXPECT_FALSE(cropped->canvasSize());
    EXPECT_FALSE(cropped->ownComposition(QSize(864, 1536)));
    EXPECT_EQ(VideoBlurPreview::renderSize(QSize(1920, 1080), 1536, {cropped}), QSize(1536, 864));

    const auto stacked = ReframeLayoutLayer::make(VerticalReframe::stacked(0, 4, 1920, 1080, 1080));
    ASSERT_TRUE(stacked);
    EXPECT_TRUE(stacked->wantsEffects());
    EXPECT_FALSE(stacked->needsComposition());
    const auto own = stacked->ownComposition(QSize(864, 1536));
    ASSERT_TRUE(own);
    EXPECT_EQ(own->renderSize, QSize(864, 1536));
    ASSERT_TRUE(ReframeLayoutLayer::make(montage()));
    EXPECT_FALSE(ReframeLayoutLayer::make(montage())->needsComposition());
    EXPECT_TRUE(stacked->sameSettings(
        *ReframeLayoutLayer::make(VerticalReframe::stacked(0, 4, 1920, 1080, 1080))));
    EXPECT_FALSE(stacked->sameSettings(*ReframeLayoutLayer::make(montage())));
}

TEST(ReframeLayoutLayer, ThePreviewRendersTheCanvasOfTheLayout) {
    const auto layer = ReframeLayoutLayer::make(VerticalReframe::stacked(0, 4, 1920, 1080, 1080));
    const EffectLayers layers = {layer};
    EXPECT_EQ(VideoBlurPreview::renderSize(QSize(1920, 1080), 1536, layers), QSize(864, 1536));
    EXPECT_EQ(VideoBlurPreview::renderSize(QSize(1920, 1080), std::nullopt, layers),
              QSize(1080, 1920));
    EXPECT_EQ(VideoBlurPreview::renderSize(QSize(1920, 1080), 1536, {}), QSize(1536, 864));

    EffectFrame context;
    context.time = 1;
    context.sourceSize = QSize(1920, 1080);
    // A proxy frame is brought to the source size first.
    const QImage proxy = halves().scaled(960, 540);
    const QImage canvas = VideoBlurPreview::image(proxy, layers, context);
    ASSERT_EQ(canvas.size(), QSize(1080, 1920));
    EXPECT_EQ(QColor(canvas.pixel(540, 480)), QColor(Qt::red));
    EXPECT_EQ(QColor(canvas.pixel(540, 1440)), QColor(Qt::blue));

    av::VideoComposition video = VideoBlurPreview::composition(layers, QSize(1920, 1080), 1536, 0);
    EXPECT_EQ(video.renderSize, QSize(864, 1536));
    av::CompositorRequest request;
    request.sourceFrames[1] = halves();
    request.renderSize = video.renderSize;
    const QImage played = video.compositor(request);
    ASSERT_EQ(played.size(), QSize(864, 1536));
    EXPECT_EQ(QColor(played.pixel(432, 384)), QColor(Qt::red));
}

TEST(ReframeLayoutLayer, AMontageShowsEachPiecesCanvas) {
    const VerticalReframe plan = montage();
    // A two-halves piece of another width is drawn on the montage's canvas, at its own size or
    // at a delivered one.
    for (const QSize size : {QSize(), QSize(540, 960)}) {
        const QImage stacked = ReframeLayoutLayer::canvas(halves(), plan, 1, size);
        const QSize expected = size.isEmpty() ? QSize(1080, 1920) : size;
        ASSERT_EQ(stacked.size(), expected);
        EXPECT_EQ(QColor(stacked.pixel(expected.width() / 2, expected.height() / 4)),
                  QColor(Qt::red));
        EXPECT_EQ(QColor(stacked.pixel(expected.width() / 2, expected.height() * 3 / 4)),
                  QColor(Qt::blue));
        // The seam between the halves lies on the middle row.
        EXPECT_EQ(QColor(stacked.pixel(expected.width() / 2, expected.height() / 2 - 2)),
                  QColor(Qt::red));
        EXPECT_EQ(QColor(stacked.pixel(expected.width() / 2, expected.height() / 2 + 1)),
                  QColor(Qt::blue));
    }
    // Played, the montage draws each piece at the preview's canvas size.
    const av::VideoComposition video =
        *ReframeLayoutLayer::make(plan)->ownComposition(QSize(864, 1536));
    EXPECT_EQ(video.renderSize, QSize(864, 1536));
    av::CompositorRequest request;
    request.sourceFrames[1] = halves();
    request.renderSize = video.renderSize;
    request.time = av::MediaTime::ticks(1);
    const QImage first = video.compositor(request);
    ASSERT_EQ(first.size(), QSize(864, 1536));
    EXPECT_EQ(QColor(first.pixel(432, 384)), QColor(Qt::red));
    EXPECT_EQ(QColor(first.pixel(432, 1152)), QColor(Qt::blue));
    request.time = av::MediaTime::ticks(3);
    const QImage second = video.compositor(request);
    EXPECT_EQ(QColor(second.pixel(432, 80)), QColor(Qt::black));
    EXPECT_EQ(QColor(second.pixel(160, 768)), QColor(Qt::red));
    // A piece without a plan: the whole frame fitted on black.
    const QImage whole = ReframeLayoutLayer::canvas(halves(), plan, 3);
    ASSERT_EQ(whole.size(), QSize(1080, 1920));
    EXPECT_EQ(QColor(whole.pixel(540, 100)), QColor(Qt::black));
    EXPECT_EQ(QColor(whole.pixel(200, 960)), QColor(Qt::red));
    EXPECT_EQ(QColor(whole.pixel(900, 960)), QColor(Qt::blue));
}

TEST(ReframeLayoutLayer, ACropPlanCanvasIsItsWindow) {
    // Centred window of 608 × 1080 at rest: the seam of the two colours in the middle.
    VerticalReframe crop = VerticalReframe::stacked(0, 4, 1920, 1080, 720);
    crop.stackedLayout.reset();
    const QImage canvas = ReframeLayoutLayer::canvas(halves(), crop, 1);
    ASSERT_EQ(canvas.size(), QSize(720, 1280));
    EXPECT_EQ(QColor(canvas.pixel(100, 640)), QColor(Qt::red));
    EXPECT_EQ(QColor(canvas.pixel(620, 640)), QColor(Qt::blue));
}

// The stages the preview draws for `records`.
EffectLayers previewLayers(const EffectRecords& records) {
    EffectLayers layers;
    for (const PreviewLayerEntry& entry : standardPreviewLayers())
        if (auto layer = entry.provider(records))
            layers.push_back(std::move(layer));
    return layers;
}

// halves() with a checkerboard of 4-pixel squares, grey and white, over its top 300 rows.
QImage checkered() {
    QImage frame = halves();
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < frame.width(); ++x)
            frame.setPixelColor(x, y, (x / 4 + y / 4) % 2 ? QColor(Qt::white) : QColor(Qt::gray));
    return frame;
}

// The largest difference between neighbouring pixels' grey in a 24 × 24 square at `at`.
int sharpness(const QImage& image, QPoint at) {
    int largest = 0;
    for (int y = at.y(); y < at.y() + 24; ++y)
        for (int x = at.x(); x < at.x() + 23; ++x)
            largest = std::max(largest,
                               std::abs(qGray(image.pixel(x, y)) - qGray(image.pixel(x + 1, y))));
    return largest;
}

} // namespace

TEST(ReframeLayoutLayer, ACropPlanConfinesTheLaterStagesToItsWindowAsTheOutputShowsThem) {
    // The 594 × 1056 window of a 1080 × 1920 plan, centred.
    VerticalReframe crop = VerticalReframe::stacked(0, 4, 1920, 1080, 1080);
    crop.stackedLayout.reset();
    const QRect window(663, 12, 594, 1056);
    ASSERT_EQ(crop.cropRect(1), QRectF(window));
    EffectRecords records;
    records.verticalReframe = crop;
    // A blur over the window's top-left quarter and a text on a green plate near its lower
    // right corner, both placed on the 9:16 picture.
    VideoBlurRegion blur;
    blur.start = 0;
    blur.end = 4;
    blur.box = {0, 0, 0.25, 0.25};
    records.blurRegions = CowVector<VideoBlurRegion>({blur});
    VideoTextOverlay text;
    text.start = 0;
    text.end = 4;
    text.text = QStringLiteral("Край кадра Ё");
    text.centerX = 0.85;
    text.centerY = 0.92;
    text.width = 0.4;
    text.style.fontSize = 64;
    text.style.backgroundEnabled = true;
    text.style.backgroundOpacity = 1;
    text.style.backgroundColor = {0, 0.8, 0, 1};
    records.videoTexts = CowVector<VideoTextOverlay>({text});
    const EffectLayers layers = previewLayers(records);

    EffectFrame context;
    context.time = 1;
    context.sourceSize = QSize(1920, 1080);
    const QImage frame = checkered();
    const QImage shown =
        VideoBlurPreview::image(frame, layers, context).convertToFormat(QImage::Format_RGBA8888);
    ASSERT_EQ(shown.size(), frame.size());
    // Outside the window the frame is as it was.
    QImage outside = shown;
    QPainter(&outside).fillRect(window, Qt::black);
    QImage before = frame;
    QPainter(&before).fillRect(window, Qt::black);
    EXPECT_TRUE(test::samePixels(outside, before));
    // The blur holds the window's top-left corner, not the frame's.
    EXPECT_LT(sharpness(shown, window.topLeft() + QPoint(40, 40)), 20);
    EXPECT_GT(sharpness(shown, QPoint(40, 40)), 80);
    // The plate stands where the text's centre lies on the window.
    const auto greenIn = [](const QImage& image, QRect area) {
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor colour = image.pixelColor(x, y);
                count += colour.green() > 150 && colour.red() < 80 && colour.blue() < 80;
            }
        return double(count) / (area.width() * area.height());
    };
    const QPoint centre(window.left() + int(0.85 * window.width()),
                        window.top() + int(0.92 * window.height()));
    EXPECT_GT(greenIn(shown, QRect(centre - QPoint(80, 30), QSize(160, 60))), 0.5);
    // The export's per-frame renderer gets the 9:16 picture itself, and the window of the preview
    // is that picture made smaller: the same place, size and line breaks of the text.
    EffectFrame final = context;
    final.rendersFinalCanvas = true;
    const QImage canvas = VideoBlurPreview::image(frame, layers, final);
    ASSERT_EQ(canvas.size(), QSize(1080, 1920));
    EXPECT_GT(greenIn(canvas, QRect(QPoint(918 - 145, 1766 - 55), QSize(290, 110))), 0.5);
    const QImage output =
        canvas.scaled(window.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Below the blur and the checkerboard.
    const QRect lower(0, 528, 594, 528);
    EXPECT_GE(test::psnr(shown.copy(window).copy(lower).convertToFormat(QImage::Format_RGB32),
                         output.copy(lower).convertToFormat(QImage::Format_RGB32)),
              35);
}
