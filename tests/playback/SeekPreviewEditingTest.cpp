#include "document/FeatureTable.h"
#include "playback/PlaybackTestModel.h"
#include "timeline/TimelineFixtures.h"

#include "platform/av/ImageGenerator.h"
#include "platform/av/MediaAsset.h"
#include "platform/av/MediaTime.h"
#include "playback/NativePlayerView.h"
#include "playback/PreviewArea.h"
#include "playback/editing/PlaybackEditing.h"
#include "playback/editing/SeekPreviewCache.h"
#include "playback/editing/SeekPreviewEditing.h"
#include "playback/editing/VideoAudioPreviewEditing.h"
#include "support/ImageComparison.h"
#include "support/MediaFixtures.h"
#include "support/SeekPreviewFixtures.h"
#include "support/SpoiltFile.h"
#include "support/ToneAnalysis.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <vector>

namespace morvane {
namespace {

using test::lumaPsnr;
using test::waitUntil;
namespace Fixtures = test::SeekPreviewFixtures;
using Cache = SeekPreviewCache;

// 13 s of 3840x2160 H.264 at 10 fps with a key frame every 4 s and one AAC track: too long
// for a proxy of the whole source. The picture is testsrc2 made small and scaled up, which
// encodes fast.
QString longUhd() {
    const QStringList inputs = {
        "-f", "lavfi", "-i", "testsrc2=size=480x270:rate=10:duration=13",
        "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=13"};
    const QStringList video = {"-map",     "0:v",     "-vf",     "scale=3840:2160:flags=bicubic",
                               "-c:v",     "libx264", "-preset", "ultrafast",
                               "-pix_fmt", "yuv420p"};
    const QStringList groups = {"-g", "40", "-keyint_min", "40", "-sc_threshold", "0"};
    const QStringList colours = {"-colorspace", "bt709",      "-color_primaries",
                                 "bt709",       "-color_trc", "bt709"};
    const QStringList audio = {"-map", "1:a", "-c:a", "aac", "-b:a", "96k", "-shortest"};
    return test::MediaFixtures::make(QStringLiteral("seek-preview-4k-long.mp4"),
                                     inputs + video + groups + colours + audio);
}

// The long source with a second audio track, a 500 Hz tone.
QString longUhdTwoAudioTracks() {
    const QStringList inputs = {
        "-i", longUhd(), "-f", "lavfi", "-i", "sine=frequency=500:sample_rate=48000:duration=13"};
    const QStringList streams = {"-map", "0:v",  "-map", "0:a", "-map", "1:a",
                                 "-c:v", "copy", "-c:a", "aac", "-b:a", "96k"};
    return test::MediaFixtures::make(QStringLiteral("seek-preview-4k-long-two-audio.mp4"),
                                     inputs + streams);
}

// The exact frame of a file at a time, at most `side` pixels long.
QImage exactFrame(const QString& file, double time, int side) {
    av::ImageGenerator generator(file);
    generator.setMaximumSize(QSize(side, side));
    return generator.image(time).image;
}

// The proxy file a composition item reads at a time on its video track, empty when the source
// itself plays there.
QString proxyFileAt(const av::PlayerItem& item, double time) {
    for (const av::CompositionTrack& track : item.composition().tracks()) {
        if (track.type != av::MediaType::video)
            continue;
        const av::CompositionSegment* segment =
            item.composition().segmentAt(track.id, av::MediaTime::ticks(time));
        if (segment && segment->path.contains(Cache::folderPrefix))
            return segment->path;
    }
    return {};
}

// The range proxies the shared cache holds for a source file at a time.
bool cacheCovers(const QString& source, double time) {
    for (const auto& entry : Cache::shared().rangeEntries())
        if (entry->key.source == source && entry->sourceRange.contains(av::MediaTime::ticks(time)))
            return true;
    return false;
}

// A new modification time for a file: its identity, and so every proxy made of it, changes.
void touch(const QString& path) {
    struct stat facts {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &facts), 0);
    const timespec times[2] = {facts.st_atim, {facts.st_mtim.tv_sec + 60, facts.st_mtim.tv_nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

class SeekPreviewEditingTest : public ::testing::Test {
protected:
    // Opens a private copy of a fixture: its proxies and its identity belong to this test.
    QString open(const QString& fixture) {
        const QString path = QDir::cleanPath(
            QFileInfo(folder.filePath(QFileInfo(fixture).fileName())).absoluteFilePath());
        EXPECT_TRUE(QFile::copy(fixture, path));
        EXPECT_TRUE(test::openAndSettle(model, path));
        return path;
    }

    void pauseAt(double time) {
        model.playback().scrub(time);
        ASSERT_TRUE(test::settled(model));
    }

    std::shared_ptr<av::PlayerItem> item() const { return model.player().currentItem(); }

    bool proxyShown() const {
        return item() && item()->isComposition() &&
               model.playback().seekPreviewHandoff().has_value() &&
               item()->status() == av::PlayerItem::Status::readyToPlay;
    }

    bool sourceShown(const QString& source) const {
        return item() && !item()->isComposition() && item()->path() == source;
    }

    // No preview offer runs, the player's item has its status and no seek is in flight.
    bool offersAtRest() const {
        const JobRegistry& jobs = model.jobRegistry();
        return !jobs.isRunning(SeekPreviewEditing::seekPreviewSlot) &&
               !jobs.isRunning(SeekPreviewEditing::rangePreviewSlot) && item() &&
               item()->status() != av::PlayerItem::Status::unknown &&
               !model.playback().isTransportSeeking() && !model.player().isSeeking();
    }

    // Waits until the offers are at rest and stay so once the events already posted (a status
    // change, a seek's completion) have been handled: every offer the last pause made has
    // ended, and until the transport moves again no other one can start.
    bool offersEnded() {
        return waitUntil([&] {
            if (!offersAtRest())
                return false;
            QCoreApplication::sendPostedEvents();
            return offersAtRest();
        });
    }

    QTemporaryDir folder;
    std::shared_ptr<test::SnippetCapture> capture = std::make_shared<test::SnippetCapture>();
    EditorViewModel model{test::playbackOptions(capture)};
};

TEST_F(SeekPreviewEditingTest, AShortSourceSwapsInItsProxyBehindAnExactHandoffStill) {
    PreviewArea area(model, model.componentRegistry().get<VideoAudioEditing>());
    area.resize(640, 360);
    const QString source = open(Fixtures::uhd());
    const auto surface = model.playback().previewSurfaceIdentity();
    pauseAt(1.0);
    ASSERT_TRUE(waitUntil([&] { return proxyShown(); }));

    // The still of the paused time, decoded from the source, covers the swap.
    const SeekPreviewStill handoff = *model.playback().seekPreviewHandoff();
    EXPECT_EQ(handoff.item.lock(), item());
    EXPECT_EQ(handoff.time, 1.0);
    EXPECT_FALSE(handoff.isComposed);
    EXPECT_EQ(handoff.image.size(), QSize(1280, 720));
    EXPECT_GE(lumaPsnr(handoff.image, exactFrame(source, 1.0, 1280)), 40);
    ASSERT_TRUE(model.playback().seekPreviewOriginalAsset().has_value());
    EXPECT_EQ(model.playback().seekPreviewOriginalAsset()->file, source);
    EXPECT_FALSE(proxyFileAt(*item(), 1.0).isEmpty());
    // The same surface goes on; the player view shows the hand-off until the time moves.
    EXPECT_EQ(model.playback().previewSurfaceIdentity(), surface);
    EXPECT_EQ(model.currentTime.get(), 1.0);
    area.refresh();
    ASSERT_TRUE(area.playerView()->isStillVisible());
    EXPECT_EQ(area.playerView()->stillTime(), 1.0);

    // Later paused seeks are served by the proxy, frame-exact.
    pauseAt(2.0);
    EXPECT_FALSE(model.playback().seekPreviewHandoff().has_value());
    EXPECT_TRUE(item()->isComposition());
    ASSERT_TRUE(waitUntil([&] {
        area.refresh();
        return !area.playerView()->isStillVisible() && model.player().currentImageTime() == 2.0;
    }));
    const QImage shown = model.player().currentImage();
    EXPECT_EQ(shown.size(), QSize(1536, 864));
    EXPECT_GE(lumaPsnr(shown, exactFrame(source, 2.0, 1536)), 40);
    // The frame before is visibly another one: the comparison tells frames apart.
    EXPECT_LT(lumaPsnr(shown, exactFrame(source, 2.0 - 1001.0 / 30000, 1536)), 40);

    // A frame step on the proxy sounds the original's audio of that frame.
    model.playback().stepFrames(-1, true);
    ASSERT_TRUE(waitUntil([&] { return capture->count() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return capture->samples(0).size() >= 1600; }));
    EXPECT_NEAR(test::dominantFrequency(capture->samples(0), 48000, 0, 1600), 1000, 5);
}

TEST_F(SeekPreviewEditingTest, A1080pSourceIsLeftAlone) {
    const QString source = open(Fixtures::fullHd());
    const QStringList folders = Fixtures::ownProxyFolders();
    pauseAt(0.5);
    ASSERT_TRUE(offersEnded());
    EXPECT_TRUE(sourceShown(source));
    EXPECT_FALSE(model.playback().seekPreviewHandoff().has_value());
    EXPECT_FALSE(Cache::shared().isBuilding());
    EXPECT_EQ(Fixtures::ownProxyFolders(), folders);
}

// An added clip of 2 s from the standard fixture's sound.
VideoAudioClip addedClip(bool enabled) {
    VideoAudioClip clip;
    clip.id = QUuid::createUuid();
    clip.sourcePath = test::MediaFixtures::standard();
    clip.sourceStreamIndex = 1;
    clip.sourceDuration = 3;
    clip.end = 2;
    clip.enabled = enabled;
    return clip;
}

// What the whole-source proxy cannot play: it carries the source's picture and sound alone.
struct LiveEffectCase {
    const char* name;
    std::function<void(EditorViewModel&, const QString&)> apply;
};

void PrintTo(const LiveEffectCase& row, std::ostream* out) {
    *out << row.name;
}

class LiveEffectSeekPreviewTest : public SeekPreviewEditingTest,
                                  public ::testing::WithParamInterface<LiveEffectCase> {};

TEST_P(LiveEffectSeekPreviewTest, TakesTheRangePreviewInsteadOfTheWholeSourceProxy) {
    const QString source = open(Fixtures::uhd());
    GetParam().apply(model, source);
    pauseAt(1.0);
    ASSERT_TRUE(offersEnded());
    // The pause is served by a range proxy of the source, not by a proxy of the whole source.
    ASSERT_TRUE(proxyShown());
    EXPECT_EQ(model.playback().seekPreviewOriginalAsset()->file, source);
    const QString shown = proxyFileAt(*item(), 1.0);
    const auto entries = Cache::shared().rangeEntries();
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [&](const auto& entry) {
        return entry->key.source == source && entry->file->url == shown;
    }));
}

INSTANTIATE_TEST_SUITE_P(
    SeekPreviewEditing, LiveEffectSeekPreviewTest,
    ::testing::Values(
        LiveEffectCase{"InsertedVideo",
                       [](EditorViewModel& model, const QString& source) {
                           VideoMediaOverlay overlay;
                           overlay.sourcePath = source;
                           overlay.start = 0.5;
                           overlay.end = 1;
                           model.storeSelectionValue(FeatureTable::entry<VideoMediaOverlay>(),
                                                     CowVector<VideoMediaOverlay>({overlay}));
                       }},
        LiveEffectCase{"AddedAudioClip",
                       [](EditorViewModel& model, const QString&) {
                           model.storeSelectionValue(FeatureTable::entry<VideoAudioClip>(),
                                                     CowVector<VideoAudioClip>({addedClip(true)}));
                       }},
        // Ducking that is switched off still belongs to the edit.
        LiveEffectCase{"DisabledDucking",
                       [](EditorViewModel& model, const QString&) {
                           model.storeSelectionValue(FeatureTable::entry<VideoAudioDucking>(),
                                                     VideoAudioDucking{});
                       }}),
    [](const auto& info) { return std::string(info.param.name); });

// A change of the edit's sound while the whole-source proxy plays: sound that is heard (an
// enabled added clip) needs the prepared composition, which takes the proxy's place; sound that
// plays nothing (a disabled clip, ducking switched off) leaves the proxy playing.
struct SoundEditCase {
    const char* name;
    std::function<void(EditorViewModel&)> apply;
    bool replacesProxy;
};

void PrintTo(const SoundEditCase& row, std::ostream* out) {
    *out << row.name;
}

class SoundEditSeekPreviewTest : public SeekPreviewEditingTest,
                                 public ::testing::WithParamInterface<SoundEditCase> {};

TEST_P(SoundEditSeekPreviewTest, ReplacesTheInstalledProxyOnlyWhenTheEditSoundsDifferent) {
    const QString source = open(Fixtures::uhd());
    pauseAt(1.0);
    ASSERT_TRUE(waitUntil([&] { return proxyShown(); }));
    const std::shared_ptr<av::PlayerItem> proxy = item();

    // As the audio commands do: store, then prepare the preview.
    GetParam().apply(model);
    model.playback().prepareVideoAudioPreview();
    ASSERT_TRUE(waitUntil([&] { return !model.isPreparingVideoAudio; }));
    ASSERT_TRUE(offersEnded());
    EXPECT_FALSE(model.playback().previewFailed.get());
    const std::optional<Cache::PlayedAsset> original = model.playback().seekPreviewOriginalAsset();
    if (GetParam().replacesProxy) {
        EXPECT_NE(item(), proxy);
        ASSERT_TRUE(item());
        EXPECT_TRUE(item()->isComposition());
        EXPECT_EQ(model.playback().videoAudioPreview().videoAudioPreviewItem(), item());
        // A range proxy may stand in for the prepared composition; the source's proxy does not.
        EXPECT_TRUE(!original || original->isComposition());
    } else {
        EXPECT_EQ(item(), proxy);
        ASSERT_TRUE(original.has_value());
        EXPECT_EQ(original->file, source);
    }
}

INSTANTIATE_TEST_SUITE_P(
    SeekPreviewEditing, SoundEditSeekPreviewTest,
    ::testing::Values(
        SoundEditCase{"EnabledClip",
                      [](EditorViewModel& model) {
                          model.storeSelectionValue(FeatureTable::entry<VideoAudioClip>(),
                                                    CowVector<VideoAudioClip>({addedClip(true)}));
                      },
                      true},
        SoundEditCase{"DisabledClip",
                      [](EditorViewModel& model) {
                          model.storeSelectionValue(FeatureTable::entry<VideoAudioClip>(),
                                                    CowVector<VideoAudioClip>({addedClip(false)}));
                      },
                      false},
        SoundEditCase{"SwitchedOffDucking",
                      [](EditorViewModel& model) {
                          model.storeSelectionValue(FeatureTable::entry<VideoAudioDucking>(),
                                                    VideoAudioDucking{});
                      },
                      false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SeekPreviewEditingTest, AnEditedTrackGetsRangeProxiesOverItsComposition) {
    const QString source = open(longUhd());
    // 1–3 s of the source removed: display 8 s shows source 10 s.
    model.storeBaseTimeline(
        test::timeline(13, {test::sourceSpan(1, 0, 1), test::sourceSpan(2, 3, 13)}));
    model.playback().prepareVideoAudioPreview();
    ASSERT_TRUE(waitUntil([&] {
        return !model.isPreparingVideoAudio && item() && item()->isComposition() &&
               item()->status() == av::PlayerItem::Status::readyToPlay;
    }));
    // Whatever the pause at the start was offered has ended.
    ASSERT_TRUE(offersEnded());
    const VideoAudioPreviewEditing& edited = model.playback().videoAudioPreview();
    const std::shared_ptr<av::PlayerItem> before = item();
    ASSERT_EQ(edited.videoAudioPreviewItem(), before);

    pauseAt(8.0);
    ASSERT_TRUE(waitUntil([&] { return proxyShown() && item() != before; }));
    // The windows are the source's around the shown material; the copy stands for the
    // composition and takes its place as the edited track's item.
    EXPECT_TRUE(cacheCovers(source, 10.0));
    EXPECT_FALSE(proxyFileAt(*item(), 8.0).isEmpty());
    EXPECT_EQ(edited.videoAudioPreviewItem(), item());
    EXPECT_TRUE(edited.compositeContextMatches());
    ASSERT_TRUE(model.playback().seekPreviewOriginalAsset().has_value());
    EXPECT_TRUE(model.playback().seekPreviewOriginalAsset()->isComposition());
    // The hand-off still is the composition's frame, as its item draws it.
    const SeekPreviewStill handoff = *model.playback().seekPreviewHandoff();
    EXPECT_EQ(handoff.time, 8.0);
    EXPECT_FALSE(handoff.isComposed);
    EXPECT_EQ(handoff.image.size(), QSize(1280, 720));
    EXPECT_GE(lumaPsnr(handoff.image, exactFrame(source, 10.0, 1280)), 35);
    EXPECT_LT(lumaPsnr(handoff.image, exactFrame(source, 8.0, 1280)), 30);
    ASSERT_TRUE(waitUntil([&] { return model.player().currentImageTime() == 8.0; }));
    EXPECT_GE(lumaPsnr(model.player().currentImage(), exactFrame(source, 10.0, 1536)), 35);
    // Nothing to prepare again: the installed copy fits the document.
    model.playback().prepareVideoAudioPreview();
    EXPECT_FALSE(model.isPreparingVideoAudio);

    // A stale window puts the composition back, again as the edited track's item.
    touch(source);
    model.playback().scrub(8.5);
    EXPECT_TRUE(item()->isComposition());
    EXPECT_TRUE(proxyFileAt(*item(), 8.5).isEmpty());
    EXPECT_EQ(edited.videoAudioPreviewItem(), item());
    EXPECT_FALSE(model.playback().seekPreviewOriginalAsset().has_value());
    ASSERT_TRUE(test::settled(model));
    EXPECT_FALSE(model.playback().previewFailed.get());
}

TEST_F(SeekPreviewEditingTest, APauseDuringABoundaryDragSwapsNothingUntilTheNextPause) {
    const QString source = open(Fixtures::uhd());
    model.beginBoundaryDrag();
    pauseAt(1.0);
    // The offer of the pause waits for it to settle and finds the drag still going.
    ASSERT_TRUE(offersEnded());
    EXPECT_TRUE(sourceShown(source));
    EXPECT_FALSE(model.playback().seekPreviewHandoff().has_value());

    model.endBoundaryDrag();
    pauseAt(1.2);
    ASSERT_TRUE(waitUntil([&] { return proxyShown(); }));
    EXPECT_EQ(model.playback().seekPreviewHandoff()->time, 1.2);
}

// How the transport next acts after the source changed on disk.
enum class NextAction { seek, play };

struct StaleCase {
    const char* name;
    bool longSource;
    NextAction action;
};

void PrintTo(const StaleCase& row, std::ostream* out) {
    *out << row.name;
}

class StaleProxyTest : public SeekPreviewEditingTest,
                       public ::testing::WithParamInterface<StaleCase> {};

TEST_P(StaleProxyTest, TouchingTheSourceBringsItBackAtTheNextTransportAction) {
    const StaleCase& row = GetParam();
    const QString source = open(row.longSource ? longUhd() : Fixtures::uhd());
    pauseAt(1.0);
    ASSERT_TRUE(waitUntil([&] { return proxyShown(); }));
    touch(source);

    if (row.action == NextAction::seek) {
        model.playback().scrub(1.5);
        // Put back before the seek goes on, at the seek's time.
        EXPECT_TRUE(sourceShown(source));
        EXPECT_EQ(model.currentTime.get(), 1.5);
        EXPECT_FALSE(model.playback().seekPreviewHandoff().has_value());
        EXPECT_FALSE(model.playback().seekPreviewOriginalAsset().has_value());
        ASSERT_TRUE(test::settled(model));
        EXPECT_NEAR(model.player().currentTime(), 1.5, 1.0 / 600000);
    } else {
        model.playback().togglePlaybackFromCursor();
        EXPECT_TRUE(sourceShown(source));
        ASSERT_TRUE(waitUntil([&] { return model.player().rate() > 0; }));
        EXPECT_TRUE(sourceShown(source));
        model.playback().togglePlaybackFromCursor();
        ASSERT_TRUE(test::settled(model));
    }
    EXPECT_FALSE(model.playback().previewFailed.get());
    if (!row.longSource) {
        // The one whole-source attempt of this load is spent: no new proxy comes.
        ASSERT_TRUE(offersEnded());
        EXPECT_TRUE(sourceShown(source));
    }
}

INSTANTIATE_TEST_SUITE_P(
    SeekPreviewEditing, StaleProxyTest,
    ::testing::Values(StaleCase{"WholeSourceThenSeek", false, NextAction::seek},
                      StaleCase{"WholeSourceThenPlay", false, NextAction::play},
                      StaleCase{"RangesThenSeek", true, NextAction::seek}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SeekPreviewEditingTest, AProxyItemThatFailsGivesWayToTheSourceWithoutAFailure) {
    const QString source = open(Fixtures::uhd());
    pauseAt(1.0);
    ASSERT_TRUE(waitUntil([&] { return proxyShown(); }));
    const QString spoiled = proxyFileAt(*item(), 1.0);
    ASSERT_FALSE(spoiled.isEmpty());
    ASSERT_TRUE(test::spoilKeepingIdentity(spoiled));

    // Another installation brings the source back while the proxy's entry stays; the next
    // stable pause swaps the (now unreadable) proxy in again.
    std::vector<std::shared_ptr<av::PlayerItem>> shown;
    QObject::connect(&model.player(), &av::Player::currentItemChanged, &model,
                     [&] { shown.push_back(item()); });
    model.playback().installPlayerItem(model.playback().makePlayerItem(source), false);
    const auto replacedAfterFailure = [&] {
        for (std::size_t i = 0; i + 1 < shown.size(); ++i)
            if (shown[i]->status() == av::PlayerItem::Status::failed)
                return shown[i + 1]->path() == source;
        return false;
    };
    ASSERT_TRUE(waitUntil(replacedAfterFailure));
    EXPECT_TRUE(shown.front()->path() == source);
    EXPECT_FALSE(model.playback().previewFailed.get());
    // Whatever follows (a fresh proxy when the pause holds), nothing shows a failure.
    ASSERT_TRUE(offersEnded());
    EXPECT_FALSE(model.playback().previewFailed.get());
    EXPECT_NE(item()->status(), av::PlayerItem::Status::failed);
}

TEST_F(SeekPreviewEditingTest, ALongSourceGetsRangeProxiesAroundThePauseAndTheWindowAhead) {
    const QString source = open(longUhd());
    pauseAt(2.0);
    ASSERT_TRUE(waitUntil([&] { return proxyShown(); }));
    EXPECT_EQ(model.playback().seekPreviewHandoff()->time, 2.0);
    EXPECT_FALSE(proxyFileAt(*item(), 2.0).isEmpty());
    // Beyond the window the source itself plays.
    EXPECT_TRUE(proxyFileAt(*item(), 7.0).isEmpty());
    ASSERT_TRUE(model.playback().seekPreviewOriginalAsset().has_value());
    EXPECT_EQ(model.playback().seekPreviewOriginalAsset()->file, source);
    EXPECT_GE(lumaPsnr(model.playback().seekPreviewHandoff()->image, exactFrame(source, 2.0, 1280)),
              40);
    // Forward is the direction of travel: the window 4 s ahead is prepared next.
    ASSERT_TRUE(
        waitUntil([&] { return cacheCovers(source, 6.0) && !Cache::shared().isBuilding(); }));

    // A seek the installed windows cover stays in the proxy composition.
    const std::shared_ptr<av::PlayerItem> installed = item();
    pauseAt(3.0);
    ASSERT_TRUE(offersEnded());
    EXPECT_EQ(item(), installed);
    ASSERT_TRUE(waitUntil([&] { return model.player().currentImageTime() == 3.0; }));
    EXPECT_GE(lumaPsnr(model.player().currentImage(), exactFrame(source, 3.0, 1536)), 40);
}

TEST_F(SeekPreviewEditingTest, ABackwardStartPutsTheLookAheadWindowBeforeThePlayhead) {
    const QString source = open(longUhd());
    pauseAt(10.0);
    ASSERT_TRUE(waitUntil([&] { return proxyShown(); }));
    ASSERT_TRUE(waitUntil([&] { return !Cache::shared().isBuilding(); }));
    EXPECT_FALSE(cacheCovers(source, 6.0));

    model.playback().playBackwardFromCursor();
    model.playback().pauseTransport();
    // Still inside the installed windows: nothing is reinstalled, the window 4 s back is made.
    const std::shared_ptr<av::PlayerItem> installed = item();
    pauseAt(9.5);
    ASSERT_TRUE(waitUntil([&] { return cacheCovers(source, 5.5); }));
    EXPECT_EQ(item(), installed);
}

TEST_F(SeekPreviewEditingTest, MovingBeforeTheSettleTimeBuildsNothingThereAndOffersTheNewPlace) {
    const QString source = open(longUhd());
    // The playhead leaves 1 s right after the pause there was offered.
    pauseAt(1.0);
    pauseAt(9.0);
    ASSERT_TRUE(waitUntil([&] { return proxyShown(); }));
    EXPECT_EQ(model.playback().seekPreviewHandoff()->time, 9.0);
    EXPECT_FALSE(proxyFileAt(*item(), 9.0).isEmpty());
    ASSERT_TRUE(offersEnded());
    EXPECT_FALSE(cacheCovers(source, 1.0));
}

TEST_F(SeekPreviewEditingTest, ClearingTheSourceDuringABuildLeavesNothingInstalled) {
    const QString source = open(longUhd());
    pauseAt(1.0);
    ASSERT_TRUE(waitUntil([&] { return Cache::shared().isBuilding(); }));
    const QString other = open(Fixtures::fullHd());
    // Clearing cancelled the offer; once it has ended it can build and install nothing more.
    ASSERT_TRUE(model.jobRegistry().drain(std::chrono::minutes(2)));
    ASSERT_FALSE(Cache::shared().isBuilding());
    // The build was stopped, not finished for a document that is gone.
    EXPECT_FALSE(cacheCovers(source, 1.0));
    EXPECT_TRUE(sourceShown(other));
    EXPECT_FALSE(model.playback().seekPreviewHandoff().has_value());
    EXPECT_FALSE(model.playback().seekPreviewOriginalAsset().has_value());
}

} // namespace
} // namespace morvane

namespace morvane {
namespace {

TEST_F(SeekPreviewEditingTest, ChoosingAnotherAudioTrackBringsBackTheSourceWithIt) {
    const QString source = open(longUhdTwoAudioTracks());
    const std::vector<AudioTrack> tracks = model.audioTracks();
    ASSERT_EQ(tracks.size(), 2u);
    pauseAt(2.0);
    ASSERT_TRUE(waitUntil([&] { return proxyShown(); }));

    model.selectAudioTrack(tracks[1].id);
    EXPECT_TRUE(sourceShown(source));
    EXPECT_FALSE(model.playback().seekPreviewHandoff().has_value());
    // The next proxy sounds the new choice, and so do frame steps on it.
    ASSERT_TRUE(waitUntil([&] { return proxyShown(); }));
    model.playback().stepFrames(1, true);
    ASSERT_TRUE(waitUntil([&] { return capture->count() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return capture->samples(0).size() >= 1600; }));
    EXPECT_NEAR(test::dominantFrequency(capture->samples(0), 48000, 0, 1600), 500, 5);
    std::vector<int> sounding;
    for (const av::CompositionTrack& track : item()->composition().tracks())
        if (track.type == av::MediaType::audio)
            for (const av::CompositionSegment& segment : track.segments)
                sounding.push_back(segment.sourceTrackId);
    const std::vector<av::MediaTrack> audio =
        av::MediaAsset::open(source).tracks(av::MediaType::audio);
    ASSERT_EQ(audio.size(), 2u);
    EXPECT_EQ(sounding, std::vector<int>{audio[1].id});
}

} // namespace
} // namespace morvane
