#include "PlaybackTestModel.h"

#include "audio/editing/VideoAudioEditing.h"
#include "document/FeatureTable.h"
#include "platform/av/CapturingAudioOutput.h"
#include "playback/NativePlayerView.h"
#include "playback/PreviewArea.h"
#include "playback/editing/PlaybackEditing.h"
#include "reframe/VerticalLayoutMode.h"
#include "reframe/VerticalReframe.h"
#include "reframe/editing/VerticalReframeEditing.h"
#include "support/MediaFixtures.h"
#include "support/ToneAnalysis.h"
#include "timeline/editing/BaseTrackEditing.h"

#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace morvane {
namespace {

using test::waitUntil;

// 4 s of a landscape picture (640x360, 30 fps, a key frame every 15 frames) with a 440 Hz tone:
// the two halves need a wide source.
QString landscapeClip() {
    return test::MediaFixtures::make(
        QStringLiteral("swap-landscape.mp4"),
        {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30:duration=4", "-f", "lavfi", "-i",
         "sine=frequency=440:sample_rate=48000:duration=4", "-c:v", "libx264", "-preset",
         "ultrafast", "-pix_fmt", "yuv420p", "-g", "15", "-c:a", "aac", "-shortest"});
}

// 3 s of a 660 Hz tone as MP3.
QString music() {
    return test::MediaFixtures::make(QStringLiteral("swap-music.mp3"),
                                     {"-f", "lavfi", "-i",
                                      "sine=frequency=660:sample_rate=44100:duration=3", "-c:a",
                                      "libmp3lame", "-b:a", "96k"});
}

enum class Step { verticalOn, verticalOff, musicAdded, musicRemoved, doubleSpeed, mainTrackEdit };

std::string name(Step step) {
    switch (step) {
    case Step::verticalOn:
        return "9:16 on";
    case Step::verticalOff:
        return "9:16 off";
    case Step::musicAdded:
        return "music added";
    case Step::musicRemoved:
        return "music removed";
    case Step::doubleSpeed:
        return "played at 2x";
    case Step::mainTrackEdit:
        return "main track cut";
    }
    return {};
}

struct Order {
    std::vector<Step> steps;
    // Each step follows the one before while its item still loads, instead of after the
    // preview settled.
    bool hurried = false;
};

// The editor's preview swaps the player's item whenever the sound, the layout or the main track
// change, and the preview installs its compositions on whatever item the player carries: in
// every order of these actions the player ends on a ready item that shows the layout asked for
// and plays with the music when it is there. The real model, player, preview area and ffmpeg;
// the sound is captured instead of heard.
class CompositionSwapTest : public ::testing::TestWithParam<Order> {
protected:
    void SetUp() override {
        window.resize(900, 700);
        auto* layout = new QVBoxLayout(&window);
        preview = new PreviewArea(model, audio(), &window);
        layout->addWidget(preview);
        window.show();
        ASSERT_TRUE(test::openAndSettle(model, landscapeClip()));
        ASSERT_FALSE(model.playback().previewFailed.get());
    }

    void TearDown() override { model.playback().pauseTransport(); }

    VerticalReframeEditing& vertical() {
        return model.componentRegistry().get<VerticalReframeEditing>();
    }
    VideoAudioEditing& audio() { return model.componentRegistry().get<VideoAudioEditing>(); }

    bool idle() { return !model.isBusy() && !model.loadJob() && !model.isLoadingVideo; }

    bool settled() {
        const auto& item = model.player().currentItem();
        return idle() && !model.isPreparingVideoAudio && item &&
               item->status() == av::PlayerItem::Status::readyToPlay &&
               !model.playback().isTransportSeeking() && !model.player().isSeeking();
    }

    void apply(Step step) {
        switch (step) {
        case Step::verticalOn:
            vertical().setVerticalLayoutMode(VerticalLayoutMode::stacked);
            ASSERT_TRUE(model.selectionValue(FeatureTable::entry<VerticalReframe>()).has_value());
            wantsVertical = true;
            break;
        case Step::verticalOff:
            vertical().removeVerticalReframe();
            ASSERT_FALSE(model.selectionValue(FeatureTable::entry<VerticalReframe>()).has_value());
            wantsVertical = false;
            break;
        case Step::musicAdded:
            model.storeCurrentTime(0.5);
            audio().inspectVideoAudio(music(), std::nullopt, std::nullopt);
            // The probe is a job of the editor; the clip is added when it ends.
            ASSERT_TRUE(waitUntil([&] { return idle(); }));
            ASSERT_EQ(model.selectionValue(FeatureTable::entry<VideoAudioClip>()).size(), 1u);
            break;
        case Step::musicRemoved:
            ASSERT_EQ(model.selectionValue(FeatureTable::entry<VideoAudioClip>()).size(), 1u);
            audio().removeVideoAudio(
                model.selectionValue(FeatureTable::entry<VideoAudioClip>())[0].id);
            ASSERT_TRUE(model.selectionValue(FeatureTable::entry<VideoAudioClip>()).empty());
            break;
        case Step::doubleSpeed: {
            model.playback().setPlaybackRate(2);
            const double from = model.currentTime;
            model.playback().togglePlaybackFromCursor();
            ASSERT_TRUE(waitUntil([&] { return model.currentTime > from + 0.2; }, 60000));
            model.playback().pauseTransport();
            model.playback().setPlaybackRate(1);
            break;
        }
        case Step::mainTrackEdit: {
            const double before = model.duration();
            model.storeCurrentTime(0.4);
            model.baseTrack().removeBaseLeftToPlayhead();
            ASSERT_LT(model.duration(), before);
            break;
        }
        }
    }

    // The player is on a ready item that shows a picture of the layout asked for, and plays.
    void expectPlays(const std::string& after) {
        SCOPED_TRACE("after " + after);
        ASSERT_TRUE(waitUntil([&] { return settled(); }));
        test::runEventsFor(100);
        ASSERT_TRUE(waitUntil([&] { return settled(); }));
        const bool withMusic = !model.selectionValue(FeatureTable::entry<VideoAudioClip>()).empty();
        const auto item = model.player().currentItem();
        ASSERT_TRUE(item);
        EXPECT_FALSE(model.playback().previewFailed.get());
        EXPECT_EQ(preview->playerView()->hasInstalledComposition(), wantsVertical);
        const QSize size = item->presentationSize();
        ASSERT_FALSE(size.isEmpty());
        // The halves are drawn into a 9:16 picture; without them the source is 16:9.
        EXPECT_EQ(size.width() < size.height(), wantsVertical)
            << size.width() << "x" << size.height();
        EXPECT_FALSE(model.player().currentImage().isNull());

        // Played from the start into the music's second second (it begins at 0.5 s).
        model.storeCurrentTime(0);
        ASSERT_TRUE(waitUntil([&] { return settled(); }));
        sound->clear();
        model.playback().togglePlaybackFromCursor();
        EXPECT_TRUE(waitUntil([&] { return model.currentTime > 1.6; }, 60000));
        model.playback().pauseTransport();
        const std::vector<float> heard = sound->captured();
        ASSERT_TRUE(waitUntil([&] { return settled(); }));
        // The output pulls silence before the first block and on underruns, more of it on a busy
        // machine: the loudest fifth of a second of the tone counts.
        const double seconds = double(heard.size()) / 2 / 48000;
        double level = -240;
        for (double from = 0; from + 0.2 <= seconds; from += 0.05)
            level = std::max(level, test::toneLevel(heard, 48000, 660, from, from + 0.2));
        if (withMusic)
            EXPECT_GT(level, -40) << "the music is not heard";
        else
            EXPECT_LT(level, -60) << "music is heard without a clip";
    }

    static EditorViewModel::Options capturing(av::CapturingAudioOutput*& output) {
        EditorViewModel::Options options =
            test::playbackOptions(std::make_shared<test::SnippetCapture>());
        auto made = std::make_unique<av::CapturingAudioOutput>();
        output = made.get();
        options.audioOutput = std::move(made);
        return options;
    }

    // Owned by the model's player.
    av::CapturingAudioOutput* sound = nullptr;
    EditorViewModel model{capturing(sound)};
    QWidget window;
    PreviewArea* preview = nullptr;
    bool wantsVertical = false;
};

TEST_P(CompositionSwapTest, ThePlayerEndsOnAReadyItemWithTheLayoutAskedFor) {
    const Order& order = GetParam();
    std::string done;
    for (const Step step : order.steps) {
        ASSERT_TRUE(waitUntil([&] { return order.hurried ? idle() : settled(); }));
        apply(step);
        if (HasFatalFailure())
            return;
        done += name(step) + ", ";
        if (order.hurried) {
            test::runEventsFor(20);
        } else {
            expectPlays(done);
            if (HasFatalFailure())
                return;
        }
    }
    expectPlays(done);
}

using Orders = std::vector<Order>;
using enum Step;

Orders orders() {
    const std::vector<std::vector<Step>> sequences = {
        {verticalOn, musicAdded},
        {musicAdded, verticalOn},
        {verticalOn, musicAdded, verticalOff, musicRemoved},
        {musicAdded, verticalOn, musicRemoved, verticalOff},
        {verticalOn, doubleSpeed, musicAdded, doubleSpeed},
        {musicAdded, doubleSpeed, verticalOn, doubleSpeed},
        {verticalOn, mainTrackEdit, musicAdded},
        {musicAdded, mainTrackEdit, verticalOn, musicRemoved},
        {mainTrackEdit, verticalOn, musicAdded, verticalOff},
    };
    Orders result;
    for (const bool hurried : {false, true})
        for (const auto& steps : sequences)
            result.push_back({steps, hurried});
    return result;
}

INSTANTIATE_TEST_SUITE_P(Orders, CompositionSwapTest, ::testing::ValuesIn(orders()),
                         [](const ::testing::TestParamInfo<Order>& info) {
                             return (info.param.hurried ? std::string("Hurried")
                                                        : std::string("Settled")) +
                                    std::to_string(info.index % 9);
                         });

} // namespace
} // namespace morvane
