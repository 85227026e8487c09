#include "playback/PlaybackTestModel.h"

#include "platform/av/AudioOutput.h"
#include "playback/editing/PlaybackEditing.h"
#include "support/DevicePlayback.h"
#include "support/MediaFixtures.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

using test::PrivateSoundServer;

// The editor plays through the sound server's device; when the server goes away mid-play, it
// tells the user once and the playhead goes on at the clock's pace instead of standing still.
TEST(AudioDeviceFailure, TheEditorSaysSoAndPlaysOnWithoutSound) {
    std::unique_ptr<PrivateSoundServer> server;
    for (const auto kind :
         {PrivateSoundServer::Kind::pipewire, PrivateSoundServer::Kind::pulseaudio})
        if (!server)
            server = test::DevicePlayback::serve(kind);
    if (!server)
        GTEST_SKIP() << "no sound server can run here";
    EditorViewModel::Options options =
        test::playbackOptions(std::make_shared<test::SnippetCapture>());
    options.audioOutput = av::makeDefaultAudioOutput();
    ASSERT_TRUE(options.audioOutput->isDevice());
    EditorViewModel model(std::move(options));
    ASSERT_TRUE(test::openAndSettle(model, test::MediaFixtures::standard()));

    model.playback().togglePlaybackFromCursor();
    ASSERT_TRUE(test::waitUntil([&] { return model.player().currentTime() > 0.3; }, 10000));
    EXPECT_FALSE(model.alert->has_value());

    server.reset();
    ASSERT_TRUE(test::waitUntil([&] { return model.alert->has_value(); }, 10000));
    EXPECT_EQ(model.alert.get()->title, QStringLiteral("Звук недоступен"));
    EXPECT_TRUE(model.alert.get()->message.startsWith(
        QStringLiteral("Не удалось вывести звук на устройство «")));
    EXPECT_TRUE(
        model.alert.get()->message.endsWith(QStringLiteral("». Видео воспроизводится без звука.")));

    const double before = model.player().currentTime();
    test::runEventsFor(500);
    EXPECT_GT(model.player().currentTime(), before + 0.3);
}

} // namespace
} // namespace morvane
