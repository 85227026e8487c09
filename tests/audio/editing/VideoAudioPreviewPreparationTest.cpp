/*
 * Runs preview preparation jobs through an editor model and checks what each one publishes, drops
 * or reports. A test stores clips in the selection, starts a job and acts while that job waits at
 * a closed gate. It then opens the gate and reads the player's item, the notice, the operation
 * text and the progress. Calls that must be settled without a job are checked by the preparing
 * flag right after they return. Single tests swap in further stages to fail late, to record an
 * argument or to bring the engine's own work back.
 */
#include "audio/editing/VideoAudioPreviewPreparation.h"

#include "audio/LiveMixerFixtures.h"
#include "audio/VideoAudioMixError.h"
#include "audio/VideoAudioMixService.h"
#include "audio/editing/VideoAudioEditing.h"
#include "document/ClipSegment.h"
#include "document/FeatureTable.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "playback/editing/PlaybackEditing.h"
#include "playback/editing/VideoAudioPreviewEditing.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"

#include <QFile>
#include <QTemporaryDir>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace morvane {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

// The rules of the preparation and its publication on a real editor over the standard 3 s
// fixture, with the engine's stages replaced where a test must hold or fail them: the extended
// base is the real one; the materials are ready-made PCM files (LiveMixerFixtures); the last
// stage waits for the test's gate.
class VideoAudioPreviewPreparationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        source = folder.filePath(QStringLiteral("talk.mp4"));
        ASSERT_TRUE(QFile::copy(test::MediaFixtures::standard(), source));
        ASSERT_TRUE(test::openAndLoad(model, source));
        VideoAudioClip& clip = project.add(test::clipID(1), 0.5, 1.5, 2, test::tone);
        // Creates the clip's source file with no content. The replaced materials stage hands over
        // the project's ready materials and reads nothing from it.
        QFile touch(clip.sourcePath);
        ASSERT_TRUE(touch.open(QIODevice::WriteOnly));
        VideoAudioPreviewStages& stages = preparation().stages;
        // The source itself serves as the audio reference, so no reference file is rendered.
        stages.audioReference = [this](QString, BaseTimeline, std::optional<int>, MediaTools,
                                       QString, CancellationTokenPtr) -> QCoro::Task<QString> {
            co_return source;
        };
        stages.realtimeMaterials =
            [this](VideoAudioPreparationRequest, std::function<void(double)> onProgress,
                   CancellationTokenPtr) -> QCoro::Task<VideoAudioRealtimeMaterials> {
            // Kept for two uses: startJob takes a set reporter as the sign that this stage was
            // entered, and a test can send a report after the job has ended.
            reporter = onProgress;
            // Reports from another thread, as the engine's workers do.
            std::thread([onProgress] {
                onProgress(0.5);
                // A value past 1 on purpose: the progress shown must still stay within its limit
                // while the job waits.
                onProgress(2);
            }).join();
            // Checked after the join, so a job that is about to fail has already reported progress
            // and set the reporter startJob waits for.
            if (materialsFailure)
                throw VideoAudioMixError(*materialsFailure);
            co_return project.materials;
        };
        stages.livePreview =
            [this](av::Composition base, std::optional<int>, std::vector<VideoAudioClip>,
                   VideoAudioRealtimeMaterials, double,
                   CancellationTokenPtr token) -> QCoro::Task<VideoAudioPreview::Prepared> {
            // Each sleep hands control back to the event loop, which lets the test act while the
            // job is held. Cancellation is checked after the sleep and before the gate is read
            // again, so a job cancelled in the meantime stops here even if the gate has been
            // opened. With the gate open from the start the loop is skipped and the stage ends
            // without suspending.
            while (!gateOpen) {
                co_await QCoro::sleepFor(5ms);
                token->checkCancellation();
            }
            VideoAudioPreview::Prepared prepared;
            // The base becomes the asset unchanged, which is why the published item is a
            // composition.
            prepared.asset = std::move(base);
            co_return prepared;
        };
    }

    VideoAudioEditing& audio() { return model.componentRegistry().get<VideoAudioEditing>(); }
    VideoAudioPreviewPreparation& preparation() { return audio().preview(); }
    const VideoAudioPreviewEditing& prepared() { return model.playback().videoAudioPreview(); }

    // Puts the project's clips into the selection and starts a job that waits at its last stage.
    void startJob() {
        // The gate closes before the job starts, otherwise the job could run to its end before the
        // test makes its move.
        gateOpen = false;
        // Cleared so that the wait below sees this job enter the materials stage, not an earlier
        // job's reporter.
        reporter = nullptr;
        model.storeSelectionValue(FeatureTable::entry<VideoAudioClip>(),
                                  CowVector<VideoAudioClip>(project.clips));
        model.transport().prepareVideoAudioPreview();
        // The flag is expected at once, without running events: the call itself sets it.
        ASSERT_TRUE(model.isPreparingVideoAudio);
        ASSERT_TRUE(waitUntil([&] { return reporter != nullptr; }));
    }

    // Opens the gate and waits until no job runs.
    void finishJob() {
        gateOpen = true;
        // The flag alone is not enough. A cancellation clears it while the job's coroutine may
        // still be waiting at the gate, so the job's slot must be free as well.
        ASSERT_TRUE(waitUntil([&] {
            return !model.isPreparingVideoAudio &&
                   !model.jobRegistry().isRunning(VideoAudioPreviewPreparation::jobSlot);
        }));
        // Gives events queued at the job's end a chance to run before the test looks at the state.
        test::runEventsFor(20);
    }

    QTemporaryDir folder;
    QString source;
    test::LiveProject project;
    // Declared after the folder and the project, so it is destroyed before them and the files and
    // materials outlast the editor.
    EditorViewModel model{test::editorOptions()};
    // Open by default: a job started without startJob passes the last stage without waiting.
    bool gateOpen = true;
    // When set, the materials stage throws a VideoAudioMixError with this text instead of
    // returning materials.
    std::optional<QString> materialsFailure;
    std::function<void(double)> reporter;
};

TEST_F(VideoAudioPreviewPreparationTest, APublicationInstallsTheItemAtThePlayheadWithItsNotice) {
    // Moved off zero first, so that an item installed at the start instead of at the playhead
    // would be noticed.
    model.playback().seek(1.25);
    startJob();
    EXPECT_EQ(model.operationText.get(), VideoAudioPreviewPreparation::preparingText);
    // The materials stage has reported 0.5 and then 2 by now, yet the bar must stop at 0.9,
    // because the job has not published.
    EXPECT_LE(model.progress.get(), 0.9);
    finishJob();
    const std::shared_ptr<av::PlayerItem>& item = prepared().videoAudioPreviewItem();
    ASSERT_TRUE(item);
    // Compares pointers: the player must hold the very item that was published, not an equal one.
    EXPECT_EQ(model.player().currentItem(), item);
    EXPECT_TRUE(item->isComposition());
    EXPECT_EQ(prepared().videoAudioPreparedDuration(), model.duration());
    EXPECT_DOUBLE_EQ(model.currentTime, 1.25);
    EXPECT_EQ(model.progress.get(), 1.0);
    EXPECT_EQ(model.operationText.get(), VideoAudioPreviewPreparation::readyText);
    EXPECT_EQ(audio().videoAudioNotice.get(), VideoAudioPreviewPreparation::liveNotice);
    EXPECT_EQ(preparation().videoAudioPreparedClips(), project.clips);

    // A report that was still on its way when the job published keeps the finished state.
    reporter(0.3);
    test::runEventsFor(20);
    EXPECT_EQ(model.progress.get(), 1.0);
}

TEST_F(VideoAudioPreviewPreparationTest, AnEditMadeWhileTheJobRunsDropsItsResult) {
    // A copy with the same content under another path, so the player base differs only in its
    // file.
    const QString otherBase = folder.filePath(QStringLiteral("other.mp4"));
    ASSERT_TRUE(QFile::copy(source, otherBase));
    VideoAudioDucking ducking;
    ducking.enabled = true;
    // Two seconds in place of the fixture's three, which changes the main track's length.
    BaseTimeline shorter = BaseTimeline::identity(2);
    VideoMediaOverlay overlay;
    // Each entry changes one input the waiting job was started with. Every edit runs in a job of
    // its own, so a failure names the input whose change went unnoticed.
    const std::vector<std::pair<const char*, std::function<void()>>> edits{
        {"player base",
         [&] {
             model.playback().installPlayerItem(model.playback().makePlayerItem(otherBase), false);
         }},
        {"fragment", [&] { model.storeSelectedSegmentID(test::clipID(9)); }},
        {"audio stream", [&] { model.storeSelectedAudioStreamIndex(std::nullopt); }},
        {"clips",
         [&] {
             std::vector<VideoAudioClip> clips = project.clips;
             // Only the name differs and the sound would be the same, but the result still has to
             // be dropped.
             clips[0].name = QStringLiteral("Другое имя");
             model.storeSelectionValue(FeatureTable::entry<VideoAudioClip>(),
                                       CowVector<VideoAudioClip>(clips));
         }},
        {"primary ducking",
         [&] { model.storeSelectionValue(FeatureTable::entry<VideoAudioDucking>(), ducking); }},
        {"original muted", [&] { model.storeSelectionOriginalAudioMuted(true); }},
        {"main track", [&] { model.storeBaseTimeline(shorter); }},
        {"media",
         [&] {
             model.storeSelectionValue(FeatureTable::entry<VideoMediaOverlay>(),
                                       CowVector<VideoMediaOverlay>({overlay}));
         }},
    };
    for (const auto& [name, edit] : edits) {
        SCOPED_TRACE(name);
        startJob();
        edit();
        finishJob();
        EXPECT_FALSE(prepared().videoAudioPreviewItem());
        EXPECT_FALSE(model.isPreparingVideoAudio);
        // The dropped job leaves the text it started with: it may write neither the ready text nor
        // a failure.
        EXPECT_EQ(model.operationText.get(), VideoAudioPreviewPreparation::preparingText);
        EXPECT_FALSE(audio().videoAudioNotice->has_value());
        // Back to the document the next job starts from.
        model.playback().installPlayerItem(model.playback().makePlayerItem(source), false);
        model.storeSelectedSegmentID(std::nullopt);
        model.storeSelectedAudioStreamIndex(model.audioTracks().front().id);
        model.storeSelectionValue(FeatureTable::entry<VideoAudioDucking>(), std::nullopt);
        model.storeSelectionOriginalAudioMuted(false);
        model.storeBaseTimeline(BaseTimeline::identity(model.mediaInfo.get()->duration));
        model.storeSelectionValue(FeatureTable::entry<VideoMediaOverlay>(), {});
    }
}

TEST_F(VideoAudioPreviewPreparationTest, ANewerJobPublishesWhileTheSupersededOneDropsItsResult) {
    startJob();
    std::vector<VideoAudioClip> renamed = project.clips;
    renamed[0].name = QStringLiteral("Переименован");
    model.storeSelectionValue(FeatureTable::entry<VideoAudioClip>(),
                              CowVector<VideoAudioClip>(renamed));
    // Started while the first job is still held at the gate. Opening the gate then releases both,
    // and only the job with the renamed clip may publish.
    model.transport().prepareVideoAudioPreview();
    finishJob();
    ASSERT_TRUE(prepared().videoAudioPreviewItem());
    // The renamed clip proves which job published, since the two jobs differ in nothing else.
    EXPECT_EQ(preparation().videoAudioPreparedClips(), renamed);
    EXPECT_EQ(model.operationText.get(), VideoAudioPreviewPreparation::readyText);
}

TEST_F(VideoAudioPreviewPreparationTest, AFailureShowsTheServiceTextAndPlaysThePlainComposition) {
    // Set before the job starts, because the materials stage reads it as soon as its reports are
    // through.
    materialsFailure = QStringLiteral("Не удалось подготовить звук: сломано");
    startJob();
    finishJob();
    // The error's text reaches the notice word for word, with nothing added around it.
    EXPECT_EQ(audio().videoAudioNotice.get(), *materialsFailure);
    const std::shared_ptr<av::PlayerItem>& item = model.player().currentItem();
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->isComposition()) << "the edited track's plain composition";
    EXPECT_FALSE(prepared().videoAudioPreviewItem());
    EXPECT_FALSE(preparation().videoAudioPreview());
    // A failed preparation does not count as a failed preview as long as the plain composition can
    // play.
    EXPECT_FALSE(model.playback().previewFailed);

    // The plain composition fails too: no item, and the preview has failed.
    preparation().stages.extendedBase = [](QString, BaseTimeline, double, MediaTools,
                                           CancellationTokenPtr) -> QCoro::Task<av::Composition> {
        throw VideoAudioMixError(QStringLiteral("Основа недоступна"));
        // Never reached, but a co_return is what makes this lambda a coroutine. Without it the
        // body would be an ordinary function and would throw from the call itself, not when the
        // task is awaited.
        co_return av::Composition();
    };
    model.transport().prepareVideoAudioPreview();
    finishJob();
    EXPECT_EQ(audio().videoAudioNotice.get(), QStringLiteral("Основа недоступна"));
    EXPECT_FALSE(model.player().currentItem());
    EXPECT_TRUE(model.playback().previewFailed);
}

TEST_F(VideoAudioPreviewPreparationTest, ACancelledOrSupersededFailureTouchesNothing) {
    // Cancelled while it waits: nothing is published and no failure is shown.
    startJob();
    audio().cancelVideoAudioPreparation();
    // The cancellation takes effect for the user at once, while the job still sits at the gate.
    EXPECT_FALSE(model.isPreparingVideoAudio);
    // Lets the held job run on to its cancellation check, so anything it might publish late would
    // show up in the checks below.
    finishJob();
    EXPECT_FALSE(prepared().videoAudioPreviewItem());
    EXPECT_EQ(audio().videoAudioNotice.get(), VideoAudioPreviewPreparation::cancelledNotice);

    // A job that fails after a newer one replaced it leaves the newer one's state alone.
    bool firstEntered = false;
    // This last stage has no gate: from here on the order of the two jobs is set by the materials
    // stage alone.
    preparation().stages.livePreview =
        [](av::Composition base, std::optional<int>, std::vector<VideoAudioClip>,
           VideoAudioRealtimeMaterials, double,
           CancellationTokenPtr) -> QCoro::Task<VideoAudioPreview::Prepared> {
        VideoAudioPreview::Prepared made;
        made.asset = std::move(base);
        co_return made;
    };
    preparation().stages.realtimeMaterials =
        [&](VideoAudioPreparationRequest request, std::function<void(double)>,
            CancellationTokenPtr) -> QCoro::Task<VideoAudioRealtimeMaterials> {
        // The clip's name tells the jobs apart. The first carries the project's name and gets
        // stuck; the second carries the new name and receives its materials right away.
        if (request.clips.front().name == project.clips.front().name) {
            // A stuck service that notices no cancellation and fails late.
            firstEntered = true;
            co_await QCoro::sleepFor(300ms);
            throw VideoAudioMixError(QStringLiteral("Старая ошибка"));
        }
        co_return project.materials;
    };
    model.storeSelectionValue(FeatureTable::entry<VideoAudioClip>(),
                              CowVector<VideoAudioClip>(project.clips));
    model.transport().prepareVideoAudioPreview();
    // The first job must be inside its sleep before the second starts, or it could be replaced
    // before it ever reaches the failing stage.
    ASSERT_TRUE(waitUntil([&] { return firstEntered; }));
    std::vector<VideoAudioClip> renamed = project.clips;
    renamed[0].name = QStringLiteral("Новое");
    model.storeSelectionValue(FeatureTable::entry<VideoAudioClip>(),
                              CowVector<VideoAudioClip>(renamed));
    model.transport().prepareVideoAudioPreview();
    // finishJob would not do here, as it also waits for the job slot; the newer job's result is
    // wanted while the old one may still be asleep.
    ASSERT_TRUE(waitUntil([&] { return !model.isPreparingVideoAudio; }));
    ASSERT_TRUE(prepared().videoAudioPreviewItem());
    // Longer than the 300 ms the first job sleeps, so its error has been thrown before the state
    // is checked. The sleep began before the second job was started.
    test::runEventsFor(400);
    EXPECT_EQ(audio().videoAudioNotice.get(), VideoAudioPreviewPreparation::liveNotice);
    EXPECT_EQ(model.player().currentItem(), prepared().videoAudioPreviewItem());
    EXPECT_FALSE(model.playback().previewFailed);
}

TEST_F(VideoAudioPreviewPreparationTest, TheEntryDecidesBeforeAnyJob) {
    // An open gesture holds every preparation back.
    model.storeSelectionValue(FeatureTable::entry<VideoAudioClip>(),
                              CowVector<VideoAudioClip>(project.clips));
    audio().beginVideoAudioAdjustment();
    ASSERT_TRUE(audio().isAdjustingVideoAudio);
    model.transport().prepareVideoAudioPreview();
    // Checked without running events: a call made during the gesture must not start a job that the
    // next lines could miss.
    EXPECT_FALSE(model.isPreparingVideoAudio);
    audio().endVideoAudioAdjustment();

    // Published, then nothing left to prepare: the plain source plays again.
    model.transport().prepareVideoAudioPreview();
    finishJob();
    ASSERT_TRUE(prepared().videoAudioPreviewItem());
    // Without a mixer that could take the change in place (another stream is chosen).
    model.storeSelectedAudioStreamIndex(std::nullopt);
    model.storeSelectionValue(FeatureTable::entry<VideoAudioClip>(), {});
    model.transport().prepareVideoAudioPreview();
    // With no clips left the call does its work directly, so the player already holds the plain
    // source when it returns.
    EXPECT_FALSE(model.isPreparingVideoAudio);
    EXPECT_FALSE(prepared().videoAudioPreviewItem());
    ASSERT_TRUE(model.player().currentItem());
    // The path tells the plain source from a composition built on it.
    EXPECT_EQ(model.player().currentItem()->path(), source);
    EXPECT_FALSE(audio().videoAudioNotice->has_value());

    // An empty timeline drops everything and empties the player, a running job included.
    startJob();
    model.storeBaseTimeline(BaseTimeline{});
    // The precondition for what follows: it is the zero length that makes the call empty the
    // player.
    ASSERT_EQ(model.duration(), 0);
    model.transport().prepareVideoAudioPreview();
    EXPECT_FALSE(model.isPreparingVideoAudio);
    EXPECT_FALSE(model.player().currentItem());
    // Opens the gate for the job that was dropped, to show that it does not bring an item back
    // afterwards.
    finishJob();
    EXPECT_FALSE(prepared().videoAudioPreviewItem());
}

TEST_F(VideoAudioPreviewPreparationTest, TheNoticeFollowsClipsTakenInPlace) {
    startJob();
    finishJob();
    // Held by value, so the comparison below is with the item published here even if the editor's
    // own pointer changes.
    const std::shared_ptr<av::PlayerItem> item = prepared().videoAudioPreviewItem();
    ASSERT_TRUE(item);
    ASSERT_EQ(audio().videoAudioNotice.get(), VideoAudioPreviewPreparation::liveNotice);

    // The only clip goes (as an undo of its adding does): the prepared preview takes the change
    // in place, and the notice about added sound goes with the clip.
    model.storeSelectionValue(FeatureTable::entry<VideoAudioClip>(), {});
    model.transport().prepareVideoAudioPreview();
    EXPECT_FALSE(model.isPreparingVideoAudio);
    EXPECT_EQ(model.player().currentItem(), item) << "taken in place";
    EXPECT_FALSE(audio().videoAudioNotice->has_value());

    // And it comes back with the clip.
    model.storeSelectionValue(FeatureTable::entry<VideoAudioClip>(),
                              CowVector<VideoAudioClip>(project.clips));
    model.transport().prepareVideoAudioPreview();
    // Works whether the clip was taken in place or needed a new job, because it returns as soon as
    // nothing is running.
    finishJob();
    EXPECT_EQ(audio().videoAudioNotice.get(), VideoAudioPreviewPreparation::liveNotice);
}

TEST_F(VideoAudioPreviewPreparationTest, MutingTheSourceRebuildsOnlyTheMixUnlessThePrimaryIsMade) {
    const std::shared_ptr<av::PlayerItem> item = model.player().currentItem();
    ASSERT_TRUE(item);
    // The track ids arrive some time after the item. Without this wait the loop below could run
    // over an empty list and pass without checking a single track.
    ASSERT_TRUE(waitUntil([&] { return !item->audioTrackIds().empty(); }));
    model.commands().setOriginalAudioMuted(true);
    EXPECT_TRUE(model.selectionOriginalAudioMuted);
    EXPECT_FALSE(model.isPreparingVideoAudio) << "no preparation for a mute alone";
    // The same item has to stay, so the mute can only have come through its mix.
    EXPECT_EQ(model.player().currentItem(), item);
    for (const int track : item->audioTrackIds())
        EXPECT_EQ(item->audioMix().volume(track, 0), 0.0f);
    model.undo();
    EXPECT_FALSE(model.selectionOriginalAudioMuted);
    model.commands().setOriginalAudioMuted(false); // unchanged: refused
    // The undo brought the count back to 0. Had the refused command been recorded, the count would
    // be 1.
    EXPECT_EQ(model.undoCount(), 0u);

    // With the primary soundtrack's ducking on, the soundtrack is made again with the mute.
    VideoAudioDucking ducking;
    ducking.enabled = true;
    model.storeSelectionValue(FeatureTable::entry<VideoAudioDucking>(), ducking);
    // The precondition of the second half: only when this reference is needed does a mute call for
    // a job.
    ASSERT_TRUE(preparation().needsPrimaryAudioReference());
    bool primaryMade = false;
    preparation().stages.primarySoundtrack =
        [&](std::optional<QString>, std::optional<std::int64_t>, double duration,
            std::vector<VideoMediaOverlay>, bool muted, MediaTools, QString,
            CancellationTokenPtr) -> QCoro::Task<VideoAudioClip> {
        // Stores the argument, not just the fact of the call, so the check at the end also proves
        // that the new mute reached the stage.
        primaryMade = muted;
        VideoAudioClip clip = project.clips.front();
        clip.id = VideoAudioClip::primaryMixID();
        clip.start = 0;
        clip.end = duration;
        co_return clip;
    };
    // The job waits at its last stage: with every stage at hand it could otherwise end before
    // the command returns.
    gateOpen = false;
    model.commands().setOriginalAudioMuted(true);
    EXPECT_TRUE(model.isPreparingVideoAudio);
    finishJob();
    EXPECT_TRUE(primaryMade);
}

TEST_F(VideoAudioPreviewPreparationTest, InsertedVideosAreSideChainsThatAnUnchangedEditKeeps) {
    // 4 s of pictures with a 1 kHz stereo tone, and 3 s of a 2 kHz tone.
    const QString sounding = test::MediaFixtures::make(
        QStringLiteral("sidechain-video-1k-4s.mkv"),
        {"-f", "lavfi", "-i", "testsrc2=s=160x120:r=10:d=4", "-f", "lavfi", "-i",
         "aevalsrc=0.5*sin(2*PI*1000*t)|0.5*sin(2*PI*1000*t):s=48000:d=4", "-c:v", "libx264",
         "-preset", "ultrafast", "-c:a", "pcm_f32le"});
    const QString music = test::MediaFixtures::make(
        QStringLiteral("sidechain-music-2k-3s.wav"),
        {"-f", "lavfi", "-i", "aevalsrc=0.3*sin(2*PI*2000*t)|0.3*sin(2*PI*2000*t):s=48000:d=3",
         "-c:a", "pcm_f32le"});
    VideoMediaOverlay inserted;
    inserted.id = QUuid::createUuid();
    inserted.name = QStringLiteral("Вставка");
    inserted.kind = VideoMediaKind::video;
    inserted.sourcePath = sounding;
    inserted.sourceDuration = 4;
    inserted.sourceWidth = 160;
    inserted.sourceHeight = 120;
    // Two seconds of the timeline, from 0.5 to 2.5, out of a file that lasts four.
    inserted.start = 0.5;
    inserted.end = 2.5;
    // Muted, so it is not heard itself, yet the music below still ducks under it.
    inserted.muted = true;
    VideoMediaOverlay piece = inserted;
    // The piece shares the file and the times with the first video. Its own id, its sound and its
    // webcam group are what set it apart.
    piece.id = QUuid::createUuid();
    piece.muted = false;
    piece.webcamGroupID = QUuid::createUuid();
    VideoAudioClip clip;
    clip.id = QUuid::createUuid();
    clip.name = QStringLiteral("Музыка");
    clip.sourcePath = music;
    clip.sourceDuration = 3;
    clip.end = 2.5;
    clip.ducking.enabled = true;
    // Ties the music's ducking to the muted video by that video's id, although it is a media
    // overlay and not an audio clip.
    clip.ducking.source = VideoAudioDuckingSource::audioClip(inserted.id);
    // Gives the last step a segment to rename, an edit that leaves the sound alone.
    model.addSegment();
    ASSERT_EQ(model.segments->size(), 1u);
    model.storeSelectionValue(FeatureTable::entry<VideoMediaOverlay>(),
                              CowVector<VideoMediaOverlay>({inserted, piece}));
    model.storeSelectionValue(FeatureTable::entry<VideoAudioClip>(),
                              CowVector<VideoAudioClip>({clip}));
    // The real engine makes the materials and the live mixer.
    const VideoAudioPreviewStages engine = VideoAudioPreviewStages::standard();
    preparation().stages.realtimeMaterials = engine.realtimeMaterials;
    preparation().stages.livePreview = engine.livePreview;
    model.transport().prepareVideoAudioPreview();
    finishJob();
    const std::optional<VideoAudioRealtimeMaterials>& materials =
        preparation().videoAudioRealtimeMaterials();
    ASSERT_TRUE(materials);

    // The muted video and the webcam piece are side chains of their own, read from their files'
    // first audio stream, and the picker offers them.
    const std::vector<VideoAudioClip> sidechains = audio().videoAudioSidechainClips();
    ASSERT_EQ(sidechains.size(), 3u);
    // The inserted videos follow the first entry in the order in which they were stored.
    EXPECT_EQ(sidechains[1].id, inserted.id);
    EXPECT_EQ(sidechains[1].sourceStreamIndex, 1);
    EXPECT_EQ(sidechains[2].id, piece.id);
    // A webcam piece belongs to its group's track, so its track id is the group's and not its own.
    EXPECT_EQ(sidechains[2].trackID, piece.webcamGroupID);
    // The choices are requested for a clip with a fresh id, one that is not in the selection.
    VideoAudioClip other = clip;
    other.id = QUuid::createUuid();
    const std::vector<VideoAudioSidechainChoice> choices =
        audio().videoAudioSidechainChoices(other);
    // A video outside a webcam group is offered as a whole track under its own id.
    EXPECT_TRUE(std::find(choices.begin(), choices.end(),
                          VideoAudioSidechainChoice{VideoAudioDuckingSource::track(inserted.id),
                                                    QStringLiteral("Вставка · вся дорожка")}) !=
                choices.end());

    // Nothing of the sound changed: the materials still fit, and the edit is taken in place.
    EXPECT_TRUE(VideoAudioMixService::realtimeMaterialsMatch(
        *materials, preparation().videoAudioPlaybackClips(), sidechains));
    // Taken before the rename, so that a rebuilt item would show up as a different pointer.
    const std::shared_ptr<av::PlayerItem> item = model.player().currentItem();
    model.renameSegment(model.segments->front().id, QStringLiteral("Новое имя"));
    ASSERT_EQ(model.segments->front().name, QStringLiteral("Новое имя"));
    model.transport().prepareVideoAudioPreview();
    EXPECT_FALSE(model.isPreparingVideoAudio);
    EXPECT_EQ(model.player().currentItem(), item);
}

} // namespace
} // namespace morvane
