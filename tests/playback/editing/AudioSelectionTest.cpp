#include "editor/EditorViewModel.h"
#include "platform/av/MediaAsset.h"
#include "playback/PlaybackTestModel.h"
#include "playback/editing/PlaybackEditing.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace morvane {
namespace {

using test::waitUntil;

// The audio track ids of a file, in stream order.
std::vector<int> audioTrackIds(const QString& path) {
    std::vector<int> ids;
    for (const av::MediaTrack& track : av::MediaAsset::open(path).tracks(av::MediaType::audio))
        ids.push_back(track.id);
    return ids;
}

// The stream index of the source's audio track at `ordinal`.
int streamOf(const EditorViewModel& model, int ordinal) {
    for (const AudioTrack& track : model.audioTracks())
        if (track.ordinal == ordinal)
            return track.id;
    ADD_FAILURE() << "no audio track " << ordinal;
    return -1;
}

// The sound of the player's item: the file's track it was told to play settles.
bool itemSounds(EditorViewModel& model, int trackId) {
    return waitUntil([&] {
        const auto& item = model.player().currentItem();
        return item && !model.jobRegistry().isRunning(PlaybackEditing::audioSelectionJobSlot) &&
               item->selectedAudioTrack() == trackId;
    });
}

// The source of two sound streams (1 kHz "Голос", then 440 Hz "Music") played as a file.
TEST(AudioSelectionTest, TwoQuickSwitchesSoundTheSecondChoice) {
    auto snippets = std::make_shared<test::SnippetCapture>();
    EditorViewModel model{test::playbackOptions(snippets)};
    const QString source = test::MediaFixtures::twoAudioStreams();
    ASSERT_TRUE(test::openAndSettle(model, source));
    const std::vector<int> ids = audioTrackIds(source);
    ASSERT_EQ(ids.size(), 2u);
    ASSERT_TRUE(itemSounds(model, ids[0]));
    ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));

    // The first switch's track lookup is still running when the second one comes.
    model.selectAudioTrack(streamOf(model, 1));
    model.selectAudioTrack(streamOf(model, 0));
    EXPECT_TRUE(itemSounds(model, ids[0]));
    test::runEventsFor(200);
    EXPECT_EQ(model.player().currentItem()->selectedAudioTrack(), ids[0]);
    EXPECT_EQ(model.selectedAudioStreamIndex.get(), streamOf(model, 0));
}

// A source the engine refuses plays through the compatible proxy, which carries only the chosen
// stream: the proxy's first sound track is the one that sounds, whichever stream was chosen.
TEST(AudioSelectionTest, TheCompatibleProxySoundsItsOnlyTrack) {
    QTemporaryDir folder;
    const QString source = QDir::cleanPath(
        QFileInfo(folder.filePath(QStringLiteral("refused.mkv"))).absoluteFilePath());
    ASSERT_TRUE(QFile::copy(test::MediaFixtures::twoAudioStreams(), source));
    auto snippets = std::make_shared<test::SnippetCapture>();
    EditorViewModel::Options options = test::playbackOptions(snippets);
    options.playerItemForFile = [source](const QString& path) {
        return av::PlayerItem::forFile(path == source ? path + QStringLiteral(".refused") : path);
    };
    EditorViewModel model{std::move(options)};
    model.openVideo(source);
    const auto proxyPlays = [&] {
        return waitUntil([&] {
            const auto& item = model.player().currentItem();
            return model.playback().isProxyPreview && !model.playback().isPreparingPreview &&
                   !model.isLoadingVideo && !model.isBusy() && item &&
                   item->status() == av::PlayerItem::Status::readyToPlay;
        });
    };
    ASSERT_TRUE(proxyPlays());

    model.selectAudioTrack(streamOf(model, 1));
    ASSERT_TRUE(waitUntil([&] { return model.playback().isPreparingPreview.get(); }));
    ASSERT_TRUE(proxyPlays());
    ASSERT_FALSE(model.alert->has_value());
    const QString proxy = model.player().currentItem()->path();
    const std::vector<int> ids = audioTrackIds(proxy);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_TRUE(itemSounds(model, ids[0]));
}

} // namespace
} // namespace morvane
