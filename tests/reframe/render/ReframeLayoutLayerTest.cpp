#include "reframe/render/ReframeLayoutLayer.h"

#include "blur/render/VideoBlurPreview.h"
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
    EXPECT_FALSE(ReframeLayoutLayer::make(crop));
    EXPECT_FALSE(ReframeLayoutLayer::make(invalid));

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

} // namespace
