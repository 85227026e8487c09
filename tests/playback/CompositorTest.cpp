/*
 * Checks how effect layers end up in the picture, using a layer that paints flat colour so that
 * one sampled pixel tells which layer was drawn last. The first test runs the registry and
 * VideoBlurPreview on a hand-made image, while the others drive an editor model and a
 * NativePlayerView that share one player. Those scrub or play the model first, then hand the
 * layers to the view through update() together with the model's time and transport state. Stills
 * and composed frames arrive later through the event loop, so these tests poll, repeating update()
 * where the view must follow the model.
 */
#include "PlaybackTestModel.h"

#include "blur/render/VideoBlurPreview.h"
#include "platform/av/ImageGenerator.h"
#include "playback/EffectStillImageView.h"
#include "playback/NativePlayerView.h"
#include "playback/editing/PlaybackEditing.h"
#include "render/EffectRendererRegistry.h"
#include "support/ImageComparison.h"
#include "support/MediaFixtures.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace morvane {
namespace {

// A test stage: fills a rectangle (the whole frame when empty) with a colour, optionally slowly.
class PaintLayer : public EffectLayer {
public:
    PaintLayer(EffectStage stage, QColor color, QRectF area = {}, int delayMs = 0,
               bool drawsNothing = false)
        : where(stage), color(color), area(area), delayMs(delayMs), drawsNothing(drawsNothing) {}

    EffectStage stage() const override { return where; }
    // The delay is left out of the comparison: two layers that differ only in delayMs count as the
    // same, so a test that needs a replacement noticed has to change the colour, the area or
    // drawsNothing as well.
    bool sameSettings(const EffectLayer& other) const override {
        const auto* paint = dynamic_cast<const PaintLayer*>(&other);
        return paint && paint->color == color && paint->area == area &&
               paint->drawsNothing == drawsNothing;
    }
    bool wantsEffects() const override { return true; }
    bool needsComposition() const override { return true; }
    // The area is given in fractions of the frame, so one layer fits any size: (0.4, 0.4, 0.2,
    // 0.2) on 400 × 200 fills 80 × 40 pixels from (160, 80).
    QImage render(QImage frame, const EffectFrame&) const override {
        if (delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        // The layer still asks for a composition here but leaves the pixels alone, which lets a
        // test compare composed output with plain decoded frames.
        if (drawsNothing)
            return frame;
        QPainter painter(&frame);
        const QRectF rect =
            area.isEmpty() ? QRectF(frame.rect())
                           : QRectF(area.x() * frame.width(), area.y() * frame.height(),
                                    area.width() * frame.width(), area.height() * frame.height());
        painter.fillRect(rect, color);
        return frame;
    }

private:
    EffectStage where;
    QColor color;
    QRectF area;
    int delayMs;
    bool drawsNothing;
};

QColor centre(const QImage& image) {
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

TEST(CompositorTest, StagesAreDrawnInTheFixedOrderWhateverTheRegistrationOrder) {
    EffectRendererRegistry registry;
    // Registered text first, then blur: blur paints the whole frame, text a square in the middle.
    EXPECT_TRUE(registry.add(EffectStage::text, [](const EffectRecords&) {
        return std::make_shared<PaintLayer>(EffectStage::text, Qt::red, QRectF(0.4, 0.4, 0.2, 0.2));
    }));
    EXPECT_TRUE(registry.add(EffectStage::blur, [](const EffectRecords&) {
        return std::make_shared<PaintLayer>(EffectStage::blur, Qt::green);
    }));
    // A second factory for a stage is refused and the first one stays: the corner pixel checked
    // below is green, not blue.
    EXPECT_FALSE(registry.add(EffectStage::blur, [](const EffectRecords&) {
        return std::make_shared<PaintLayer>(EffectStage::blur, Qt::blue);
    }));
    const EffectLayers layers = registry.layers(EffectRecords());
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0]->stage(), EffectStage::blur);

    QImage frame(200, 100, QImage::Format_RGBA8888);
    frame.fill(Qt::black);
    // Even a list out of order is drawn in stage order.
    const EffectLayers reversed{layers[1], layers[0]};
    EffectFrame context;
    // Twice the frame's size. The text square then spans x 160–240 and y 80–120, so the centre
    // (200, 100) lies inside it and (5, 5) shows only the blur stage.
    context.sourceSize = QSize(400, 200);
    const QImage drawn = VideoBlurPreview::image(frame, reversed, context);
    EXPECT_EQ(drawn.size(), QSize(400, 200)); // scaled to the source size first
    EXPECT_EQ(centre(drawn), QColor(Qt::red));
    EXPECT_EQ(drawn.pixelColor(5, 5), QColor(Qt::green));
}

class PlayerViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::openAndSettle(model, test::MediaFixtures::standard()));
        view.resize(320, 240);
    }

    void update(EffectLayers layers) {
        NativePlayerView::Inputs inputs;
        inputs.layers = std::move(layers);
        inputs.sourceSize = QSize(320, 240);
        inputs.previewTime = model.currentTime;
        inputs.transportRunning = model.playback().isTransportRunning();
        inputs.transportSeeking = model.playback().isTransportSeeking();
        view.update(inputs);
    }

    // The order of these members matters: the model's options take the capture and the view takes
    // the model's player, so the view is built last and destroyed first.
    std::shared_ptr<test::SnippetCapture> capture = std::make_shared<test::SnippetCapture>();
    EditorViewModel model{test::playbackOptions(capture)};
    NativePlayerView view{model.player()};
};

TEST_F(PlayerViewTest, APausedStillIsTheExactFrameAndTheFramePlayedAtThatTime) {
    const EffectLayers identity{
        std::make_shared<PaintLayer>(EffectStage::blur, Qt::black, QRectF(), 0, true)};
    // Play and keep a frame shown while playing.
    model.playback().togglePlaybackFromCursor();
    QImage played;
    double playedTime = 0;
    ASSERT_TRUE(test::waitUntil([&] {
        update(identity);
        // Only the first picture past 1 s is kept, so that the image and its time stay a pair
        // while playback goes on.
        if (model.player().currentImageTime() > 1.0 && played.isNull()) {
            played = model.player().currentImage();
            playedTime = model.player().currentImageTime();
        }
        return !played.isNull();
    }));
    model.playback().pauseTransport();
    model.playback().scrub(playedTime);
    ASSERT_TRUE(test::settled(model));
    ASSERT_TRUE(test::waitUntil([&] {
        update(identity);
        return view.isStillVisible() && view.stillTime() == playedTime;
    }));
    const QImage still = view.stillView().image();
    av::ImageGenerator generator(test::MediaFixtures::standard());
    const QImage exact = generator.image(playedTime).image;
    EXPECT_EQ(still.size(), exact.size());
    EXPECT_GT(test::psnr(still, exact), 40);
    EXPECT_GT(test::psnr(still, played), 40);
    EXPECT_TRUE(view.hasInstalledComposition());

    // Playing hides the still.
    model.playback().togglePlaybackFromCursor();
    ASSERT_TRUE(test::waitUntil([&] {
        update(identity);
        return !view.isStillVisible();
    }));
    model.playback().pauseTransport();
}

TEST_F(PlayerViewTest, AStaleRenderNeverReachesTheScreen) {
    model.playback().scrub(1.0);
    ASSERT_TRUE(test::settled(model));
    // A slow blue stage is installed, then at once replaced by a quick yellow one.
    update({std::make_shared<PaintLayer>(EffectStage::blur, Qt::blue, QRectF(), 400)});
    std::atomic<bool> replaced = false;
    std::vector<QColor> shownAfter;
    // With the view as context the lambda runs in the view's thread, so the vector needs no lock.
    QObject::connect(&model.player(), &av::Player::frameChanged, &view, [&] {
        if (replaced && !model.player().currentImage().isNull())
            shownAfter.push_back(centre(model.player().currentImage()));
    });
    // Shorter than the blue layer's 400 ms delay, so a blue render can still be under way when
    // yellow replaces it.
    test::runEventsFor(100);
    update({std::make_shared<PaintLayer>(EffectStage::blur, Qt::yellow)});
    replaced = true;
    ASSERT_TRUE(test::waitUntil(
        [&] { return !shownAfter.empty() && shownAfter.back() == QColor(Qt::yellow); }));
    // Twice the blue delay, so that a late blue frame would have time to turn up in the list.
    test::runEventsFor(800);
    for (const QColor& color : shownAfter)
        EXPECT_NE(color, QColor(Qt::blue));
    EXPECT_EQ(centre(model.player().currentImage()), QColor(Qt::yellow));
}

TEST_F(PlayerViewTest, RemovingTheLastEffectTakesTheCompositionOffAndHidesTheStill) {
    model.playback().scrub(0.5);
    ASSERT_TRUE(test::settled(model));
    update({std::make_shared<PaintLayer>(EffectStage::text, Qt::red)});
    ASSERT_TRUE(test::waitUntil([&] { return view.isStillVisible(); }));
    EXPECT_EQ(centre(view.stillView().image()), QColor(Qt::red));
    update({});
    // Checked without running events: the composition must be gone as soon as update() returns,
    // whereas the still and the red picture may take longer to go.
    EXPECT_FALSE(view.hasInstalledComposition());
    ASSERT_TRUE(test::waitUntil([&] {
        update({});
        return !view.isStillVisible() && !model.player().currentImage().isNull() &&
               centre(model.player().currentImage()) != QColor(Qt::red);
    }));
}

} // namespace
} // namespace morvane
