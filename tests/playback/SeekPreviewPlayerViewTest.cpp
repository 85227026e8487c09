/*
 * Checks which still picture the player view lays over the video and where that still comes from.
 * The fixture opens a clip in an editor model and builds the view on that model's player; the
 * tests move the playhead, pass the model's transport state to the view as inputs and read back
 * the still. One test hands the view a ready-made picture and then moves the time away from it.
 * The other plays a composition whose stills must come from a separately named file. Where an
 * exact still has to be decoded, the update is repeated until it appears.
 */
#include "PlaybackTestModel.h"

#include "platform/av/ImageGenerator.h"
#include "platform/av/MediaAsset.h"
#include "platform/av/MediaTime.h"
#include "playback/EffectStillImageView.h"
#include "playback/NativePlayerView.h"
#include "playback/editing/PlaybackEditing.h"
#include "support/ImageComparison.h"
#include "support/MediaFixtures.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace morvane {
namespace {

using Cache = SeekPreviewCache;

// A stage that asks for exact stills and, when given a colour, fills the middle of the frame.
class MarkLayer : public EffectLayer {
public:
    explicit MarkLayer(std::optional<QColor> color = std::nullopt) : color(color) {}

    EffectStage stage() const override { return EffectStage::text; }
    // The pointer cast gives null for another layer type, so a different layer compares as unequal
    // instead of throwing.
    bool sameSettings(const EffectLayer& other) const override {
        const auto* mark = dynamic_cast<const MarkLayer*>(&other);
        return mark && mark->color == color;
    }
    bool wantsEffects() const override { return true; }
    bool needsComposition() const override { return false; }
    QImage render(QImage frame, const EffectFrame&) const override {
        if (color) {
            QPainter painter(&frame);
            // In a 320 by 240 frame this covers x 128 to 191 and y 96 to 143, so the centre pixel
            // (160, 120) is marked and the corner sample (2, 2) is not.
            painter.fillRect(QRect(frame.width() * 2 / 5, frame.height() * 2 / 5, frame.width() / 5,
                                   frame.height() / 5),
                             *color);
        }
        return frame;
    }

private:
    std::optional<QColor> color;
};

QColor centre(const QImage& image) {
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

QColor corner(const QImage& image) {
    return image.pixelColor(2, 2);
}

class SeekPreviewPlayerViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::openAndSettle(model, test::MediaFixtures::standard()));
        view.resize(320, 240);
    }

    // A failed assertion here returns from this helper only; the calling test runs on.
    void pauseAt(double time) {
        model.playback().scrub(time);
        ASSERT_TRUE(test::settled(model));
    }

    // Reads the time and transport flags afresh on each call, so polling with it follows the
    // model.
    void update(EffectLayers layers, std::optional<SeekPreviewStill> handoff,
                std::optional<Cache::PlayedAsset> original = std::nullopt) {
        NativePlayerView::Inputs inputs;
        inputs.layers = std::move(layers);
        inputs.sourceSize = QSize(320, 240);
        inputs.previewTime = model.currentTime;
        inputs.transportRunning = model.playback().isTransportRunning();
        inputs.transportSeeking = model.playback().isTransportSeeking();
        inputs.seekPreviewOriginalAsset = std::move(original);
        inputs.seekPreviewHandoff = std::move(handoff);
        view.update(inputs);
    }

    // Declaration order matters: the model is built from the capture and the view from the model's
    // player, and destruction runs in reverse.
    std::shared_ptr<test::SnippetCapture> capture = std::make_shared<test::SnippetCapture>();
    EditorViewModel model{test::playbackOptions(capture)};
    NativePlayerView view{model.player()};
};

TEST_F(SeekPreviewPlayerViewTest, TheHandoffShowsWhileItsItemRestsAtItsTimeAndGoesWhenTimeMoves) {
    pauseAt(1.0);
    QImage red(320, 240, QImage::Format_RGBA8888);
    red.fill(Qt::red);
    struct Row {
        const char* name;
        bool isComposed;
        // A raw hand-off gets the live effects drawn on it; a composed one already has them.
        QColor expectedCentre;
    };
    for (const Row& row : {Row{"raw", false, Qt::blue}, Row{"composed", true, Qt::red}}) {
        SCOPED_TRACE(row.name);
        const SeekPreviewStill handoff{model.player().currentItem(), 1.0, red, row.isComposed};
        const EffectLayers marked{std::make_shared<MarkLayer>(QColor(Qt::blue))};
        update(marked, handoff);
        ASSERT_TRUE(view.isStillVisible());
        EXPECT_EQ(corner(view.stillView().image()), QColor(Qt::red));
        EXPECT_EQ(centre(view.stillView().image()), row.expectedCentre);
        // Nothing changed: the still on screen stays.
        update(marked, handoff);
        EXPECT_EQ(corner(view.stillView().image()), QColor(Qt::red));

        // The time moves: the hand-off no longer applies, the exact frame of the file replaces
        // it (the player's own picture without effects).
        pauseAt(1.5);
        ASSERT_TRUE(test::waitUntil([&] {
            update(marked, handoff);
            return view.isStillVisible() && view.stillTime() == 1.5;
        }));
        // Relies on the clip's own corner pixel not being pure red at 1.5 s.
        EXPECT_NE(corner(view.stillView().image()), QColor(Qt::red));
        update({}, handoff);
        EXPECT_FALSE(view.isStillVisible());
        // The next row makes its hand-off for 1.0, so the playhead must be back there.
        pauseAt(1.0);
    }

    // A hand-off of another item, or of another time, is ignored.
    const auto other = av::PlayerItem::forFile(test::MediaFixtures::standard());
    // The other item plays the same file, so a match by path would wrongly accept it. With no
    // layers, nothing else calls for a still.
    update({}, SeekPreviewStill{other, 1.0, red, true});
    EXPECT_FALSE(view.isStillVisible());
    update({}, SeekPreviewStill{model.player().currentItem(), 1.0 + 1e-9, red, true});
    EXPECT_FALSE(view.isStillVisible());
}

TEST_F(SeekPreviewPlayerViewTest, StillsOfAProxyCompositionAreDecodedFromItsOriginal) {
    const QString file = test::MediaFixtures::standard();
    const av::MediaAsset asset = av::MediaAsset::open(file);
    av::Composition composition;
    const int track = composition.addTrack(av::MediaType::video);
    // The whole source goes in at zero, so 1.2 s means the same frame in the composition and in
    // the file.
    composition.insertTimeRange(track, file, asset.firstVideoTrack()->id,
                                av::TimeRange{0, av::MediaTime::ticks(asset.duration())}, 0);
    av::VideoComposition video;
    video.renderSize = QSize(320, 240);
    const auto item = av::PlayerItem::forComposition(composition, video);
    model.playback().installPlayerItem(item, true);
    ASSERT_TRUE(
        test::waitUntil([&] { return item->status() == av::PlayerItem::Status::readyToPlay; }));
    pauseAt(1.2);

    // A mark without a colour asks for stills but leaves their pixels alone, which lets the result
    // be compared with a plain decode.
    const EffectLayers wanted{std::make_shared<MarkLayer>()};
    // Without the original, a composition item has no file to decode stills from.
    update(wanted, std::nullopt);
    EXPECT_FALSE(view.isStillVisible());

    Cache::PlayedAsset original;
    original.file = file;
    ASSERT_TRUE(test::waitUntil([&] {
        update(wanted, std::nullopt, original);
        // 1.2 has no exact binary form, so the equality needs the very same double back.
        return view.isStillVisible() && view.stillTime() == 1.2;
    }));
    av::ImageGenerator generator(file);
    EXPECT_GT(test::lumaPsnr(view.stillView().image(), generator.image(1.2).image), 40);
}

} // namespace
} // namespace morvane
