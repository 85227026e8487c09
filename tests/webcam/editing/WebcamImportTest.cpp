/*
 * Runs the webcam import on a real editor and checks what it leaves in the project: the track, the
 * pieces in the live list and in the fragments, the notice and the alert. The fixture replaces the
 * align hook with a coroutine that answers from a shared Script, so a test fills the script first
 * and then starts the import. The import is asynchronous, and tests pump the event loop until
 * isImportingWebcam and the model's busy state clear before they look at results. Holding the
 * script's answer lets a test change the project or cancel in the middle of an import. The last
 * test puts the real alignment back.
 */
#include "webcam/editing/WebcamRecordingEditing.h"

#include "core/InspectorSection.h"
#include "document/ClipSegment.h"
#include "document/FeatureTable.h"
#include "editor/EditorCommandRegistry.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "media/editing/VideoMediaEditing.h"
#include "platform/CancelledError.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"
#include "tools/ToolLocator.h"
#include "webcam/WebcamTrack.h"
#include "webcam/editing/WebcamScreencast.h"

#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace morvane {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;
using Status = AudioReplacementMatch;

// What the scripted alignment was asked and what it answers.
struct Script {
    // Read when the answer is given, after the hold ends, and not when the alignment is called.
    std::vector<WebcamMatch> matches;
    // Holds the answer until released (or cancelled).
    bool holds = false;
    // Has an effect only together with holds, and must be set back to false before the script is
    // held again.
    bool released = false;
    // Reported from a thread of its own before the answer.
    std::optional<QString> report;
    // Tests use this both to show that the alignment was skipped and as the signal that an import
    // has reached it. Nothing suspends between the count and the fields below, so after a wait for
    // calls > 0 they are filled in.
    int calls = 0;
    QUrl reference;
    int referenceStream = -1;
    double duration = 0;
    QUrl camera;
    int cameraStream = -1;
    double cameraDuration = 0;
    QString workDirectory;
    // Kept beyond the call, so a test can send a report after the job it belongs to has ended.
    AudioReplacementService::Progress onProgress;
};

// Parameters are taken by value because the coroutine suspends: a reference to a caller's variable
// could dangle by the time it resumes. The shared pointer likewise keeps the script alive for as
// long as an answer is pending.
QCoro::Task<std::vector<WebcamMatch>>
scriptedAlignment(std::shared_ptr<Script> script, QUrl reference, int referenceStream,
                  double duration, QUrl camera, int cameraStream, double cameraDuration,
                  QString workDirectory, AudioReplacementService::Progress onProgress,
                  CancellationTokenPtr token) {
    ++script->calls;
    script->reference = reference;
    script->referenceStream = referenceStream;
    script->duration = duration;
    script->camera = camera;
    script->cameraStream = cameraStream;
    script->cameraDuration = cameraDuration;
    script->workDirectory = workDirectory;
    script->onProgress = onProgress;
    // The report really comes from a second thread, as the import has to cope with that. The join
    // means the call has returned before the coroutine goes on, so a report is always sent before
    // the answer.
    if (script->report) {
        std::thread worker([onProgress, text = *script->report] { onProgress(0.5, text); });
        worker.join();
    }
    // Sleeping hands control back to the event loop, which is what lets the test act during the
    // hold. The token is checked after each sleep, so cancelling ends the hold without a release.
    while (script->holds && !script->released) {
        co_await QCoro::sleepFor(5ms);
        token->checkCancellation();
    }
    // A copy: the task's promise moves from what it is given.
    std::vector<WebcamMatch> answer = script->matches;
    co_return answer;
}

// An offset is the camera time that belongs to start; std::nullopt means none was found, and the
// fourth field then drops from 0.9 to 0. The status is separate, so a test can build a match
// without an offset.
WebcamMatch matched(double start, double end, std::optional<double> offset,
                    Status status = Status::matched) {
    return WebcamMatch{start, end, offset, offset ? 0.9 : 0.0, status};
}

// A camera file: `seconds` of 160x120 testsrc2 at 30 fps, with a 440 Hz tone unless silent.
QString cameraFixture(double seconds, bool sound) {
    // Length and sound are part of the name, so the variants do not share a file: 30 s gives
    // webcam-camera-30s.mp4 or webcam-camera-30s-silent.mp4.
    const QString name = QStringLiteral("webcam-camera-%1s%2.mp4")
                             .arg(seconds)
                             .arg(sound ? QString() : QStringLiteral("-silent"));
    QStringList arguments{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                          QStringLiteral("testsrc2=size=160x120:rate=30:duration=%1").arg(seconds)};
    // The tone is a second input and has to come before the codec options, which apply to the
    // output. Video therefore becomes stream 0 and sound stream 1.
    if (sound)
        arguments << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
                  << QStringLiteral("sine=frequency=440:duration=%1").arg(seconds);
    // A keyframe interval of 30 at 30 fps puts a keyframe at least once a second.
    arguments << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-g")
              << QStringLiteral("30") << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p");
    if (sound)
        arguments << QStringLiteral("-c:a") << QStringLiteral("aac");
    return test::MediaFixtures::make(name, arguments);
}

// The import on a real editor with the 60 s fixture open (1 kHz tone, sound to the null
// output) and a scripted alignment.
class WebcamImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        // The media are copied into the test's own folder, so the paths are known and the shared
        // fixtures stay as they are.
        ASSERT_TRUE(QFile::copy(test::MediaFixtures::minute(), screencast));
        ASSERT_TRUE(QFile::copy(cameraFixture(30, true), camera));
        // Questions that would wait for a user are answered here: unsaved changes are dropped, and
        // the first save goes to the project path.
        model.dialogs.askDiscardChanges = [] { return DiscardChangesAnswer::discard; };
        model.dialogs.chooseSaveFile = [this](const QString&, const QString&) {
            return std::optional(project);
        };
        test::openAndLoad(model, screencast);
        ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
        // The expected texts and gaps in the tests count on a 60 s timeline, so a fixture of
        // another length stops here.
        ASSERT_NEAR(model.duration(), 60, 0.05);
        // The lambda is no coroutine itself: it hands its copy of the script to a free function,
        // so no suspended code depends on the lambda's captures. The unnamed argument is not
        // passed on.
        webcam().align = [script = script](QUrl reference, int referenceStream, double duration,
                                           QUrl cameraURL, int cameraStream, double cameraDuration,
                                           QString, QString workDirectory,
                                           AudioReplacementService::Progress onProgress,
                                           CancellationTokenPtr token) {
            return scriptedAlignment(script, reference, referenceStream, duration, cameraURL,
                                     cameraStream, cameraDuration, workDirectory, onProgress,
                                     token);
        };
    }

    WebcamRecordingEditing& webcam() {
        return model.componentRegistry().get<WebcamRecordingEditing>();
    }
    VideoMediaEditing& media() { return model.componentRegistry().get<VideoMediaEditing>(); }

    // Returned by reference, so a test that compares before and after has to copy the list first.
    const std::vector<VideoMediaOverlay>& live() const {
        return model.selectionValue(FeatureTable::entry<VideoMediaOverlay>()).vector();
    }
    void storeLive(std::vector<VideoMediaOverlay> list) {
        model.storeSelectionValue(FeatureTable::entry<VideoMediaOverlay>(),
                                  CowVector<VideoMediaOverlay>(std::move(list)));
    }

    // Runs the import of `path` to its end and lets the editor settle.
    void run(const QString& path) {
        // A failed wait below ends this helper and not the test that called it; the test goes on
        // and its own checks then fail as well.
        webcam().analyzeWebcam(path);
        ASSERT_TRUE(waitUntil([&] { return !webcam().isImportingWebcam; }));
        // The second wait matters because the editor may still be working after the import flag
        // has cleared, and the checks should see a settled project.
        ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
    }

    // An empty list means the project keeps its rules; otherwise the broken ones are joined into
    // the failure text. The check is not fatal, so it can sit in loops and shared lambdas.
    void expectSound() const {
        EXPECT_TRUE(model.checkInvariants().isEmpty())
            << model.checkInvariants().join(u'\n').toStdString();
    }

    // An overlay with no webcam group, which an import must leave alone. Each call makes a new id,
    // so a test that wants the same overlay in two places has to reuse one value.
    static VideoMediaOverlay ordinary(double start = 0, double end = 1) {
        VideoMediaOverlay picture;
        picture.id = QUuid::createUuid();
        picture.name = QStringLiteral("Логотип");
        picture.sourcePath = QStringLiteral("/media/logo.png");
        picture.kind = VideoMediaKind::image;
        picture.sourceWidth = 10;
        picture.sourceHeight = 10;
        picture.start = start;
        picture.end = end;
        return picture;
    }

    // Start and end, like the times of the media inside, are positions on the whole timeline. The
    // media are stored as given, without being cut to the fragment.
    static ClipSegment fragment(double start, double end, std::vector<VideoMediaOverlay> media) {
        ClipSegment segment;
        segment.id = QUuid::createUuid();
        segment.name = QStringLiteral("Фрагмент");
        segment.start = start;
        segment.end = end;
        segment.videoMedia = std::move(media);
        return segment;
    }

    // A recording already in the project, with one piece in the live list.
    WebcamTrack installOldRecording() {
        // The identity text and id differ from what an import would make, so a kept old track can
        // be told from a new one.
        WebcamTrack old{.id = QUuid::createUuid(),
                        .sourcePath = camera,
                        .sourceDuration = 30,
                        .sourceWidth = 160,
                        .sourceHeight = 120,
                        .audioStreamIndex = 1,
                        .sourceIdentity = QStringLiteral("old")};
        model.storeWebcamTrack(old);
        // The piece takes the track's id as its group, which makes it one that an import has to
        // replace.
        storeLive({old.overlay(1, 4, 0)});
        model.markDirty();
        return old;
    }

    // Declared first because the paths below are built from it. Members are destroyed in reverse
    // order, so the editor is gone before the folder is removed.
    QTemporaryDir folder;
    const QString screencast = folder.filePath(QStringLiteral("talk.mp4"));
    const QString camera = folder.filePath(QStringLiteral("камера.mp4"));
    const QString project = folder.filePath(QStringLiteral("talk.morvane"));
    std::shared_ptr<Script> script = std::make_shared<Script>();
    EditorViewModel model{test::editorOptions()};
};

TEST_F(WebcamImportTest, OnlyMatchedStretchesThatMakeValidSeparatePiecesBecomePieces) {
    // Of these nine stretches two can become pieces. The one from 40 to 50 would need the camera
    // from 25 to 35 s, and the last one starts at 52, before the accepted piece ends at 55.
    script->matches = {
        matched(0, 10, 0),
        matched(10, 20, 10, Status::ambiguous),
        matched(20, 25, std::nullopt, Status::unmatched),
        matched(25, 30, std::nullopt, Status::silent),
        matched(30, 35, std::nullopt, Status::failed),
        // Matched but without a camera time.
        matched(35, 40, std::nullopt),
        // Would play past the camera's 30 s: not a valid piece.
        matched(40, 50, 25),
        matched(50, 55, 5),
        // Overlaps the piece before it.
        matched(52, 58, 1),
    };
    run(camera);

    ASSERT_TRUE(model.webcamTrack->has_value());
    const std::vector<VideoMediaOverlay> pieces = webcam().webcamPieces();
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].start, 0);
    EXPECT_EQ(pieces[0].end, 10);
    EXPECT_EQ(pieces[0].sourceOffset, 0);
    EXPECT_EQ(pieces[1].start, 50);
    EXPECT_EQ(pieces[1].sourceOffset, 5);
    EXPECT_TRUE(VideoMediaOverlay::valid(live()));
    // The time to check is the timeline less the accepted pieces: 60 - (10 + 5) = 45 s. Refused
    // stretches count as uncovered.
    EXPECT_EQ(webcam().webcamNotice.get(),
              QStringLiteral("Найдено частей: 2. Требует проверки: 00:00:45.000. Пробелы можно "
                             "заполнить вручную."));
    EXPECT_FALSE(model.alert->has_value());
    EXPECT_FALSE(media().isImportingVideoMedia);
    expectSound();
}

TEST_F(WebcamImportTest, TheResultIsOneUndoStepAcrossTheLiveListAndEveryFragment) {
    const WebcamTrack old = installOldRecording();
    const VideoMediaOverlay logo = ordinary(2, 3);
    std::vector<VideoMediaOverlay> withLogo = live();
    // The logo goes in front of the old piece, so the later checks also show that replacing a
    // recording keeps other overlays and their place.
    withLogo.insert(withLogo.begin(), logo);
    storeLive(withLogo);
    // The first fragment holds an old piece of its own, with an id different from the live one.
    // The import has to remove it by its group.
    model.storeSegments(
        std::vector{fragment(0, 30, {logo, old.overlay(1, 4, 0)}), fragment(30, 60, {})});
    // Copies, since the import and the undo change the model's own lists.
    const std::vector<VideoMediaOverlay> liveBefore = live();
    const std::vector<ClipSegment> fragmentsBefore = model.segments->vector();
    const std::size_t undoSteps = model.undoCount();
    // All three start at camera time 0, so an offset other than 0 in a fragment can only come from
    // a cut.
    script->matches = {matched(0, 20, 0), matched(20, 40, 0), matched(40, 47.5, 0)};
    run(camera);
    ASSERT_FALSE(model.alert->has_value()) << model.alert.get()->message.toStdString();

    // Run once after the import and again after the redo, so both states meet the same conditions.
    // An ASSERT inside returns from the lambda alone.
    const auto expectImported = [&] {
        const WebcamTrack& track = *model.webcamTrack.get();
        EXPECT_NE(track.id, old.id);
        const std::vector<VideoMediaOverlay> pieces = webcam().webcamPieces();
        ASSERT_EQ(pieces.size(), 3u);
        // The logo and three new pieces; the old recording's piece is gone.
        ASSERT_EQ(live().size(), 4u);
        EXPECT_EQ(live()[0], logo);
        const std::vector<ClipSegment>& fragments = model.segments->vector();
        ASSERT_EQ(fragments.size(), 2u);
        // [0, 30): the logo, the first piece and the second cut at 30.
        ASSERT_EQ(fragments[0].videoMedia.size(), 3u);
        EXPECT_EQ(fragments[0].videoMedia[0], logo);
        EXPECT_EQ(fragments[0].videoMedia[1].id, pieces[0].id);
        EXPECT_EQ(fragments[0].videoMedia[1].end, 20);
        // A piece cut by a fragment boundary keeps its id in both fragments, which ties the parts
        // to the one live piece.
        EXPECT_EQ(fragments[0].videoMedia[2].id, pieces[1].id);
        EXPECT_EQ(fragments[0].videoMedia[2].end, 30);
        // [30, 60): the second piece from 30, 10 s into the camera, and the third.
        ASSERT_EQ(fragments[1].videoMedia.size(), 2u);
        EXPECT_EQ(fragments[1].videoMedia[0].id, pieces[1].id);
        EXPECT_EQ(fragments[1].videoMedia[0].start, 30);
        // The second piece runs from 20 with offset 0, so at the boundary the camera has played 30
        // - 20 = 10 s.
        EXPECT_EQ(fragments[1].videoMedia[0].sourceOffset, 10);
        EXPECT_EQ(fragments[1].videoMedia[1].id, pieces[2].id);
        EXPECT_EQ(fragments[1].videoMedia[1].end, 47.5);
        expectSound();
    };
    expectImported();
    // Track, live list and fragments change together. Separate steps would let one undo leave
    // pieces whose track is gone.
    EXPECT_EQ(model.undoCount(), undoSteps + 1);
    // After the import the first piece is selected and its editor open, ready for adjustment.
    EXPECT_EQ(media().selectedVideoMediaID(), webcam().webcamPieces()[0].id);
    EXPECT_TRUE(media().isEditingVideoMedia);
    EXPECT_EQ(model.activeInspectorKey.get(), InspectorSection::media);
    // The pieces cover 20 + 20 + 7.5 = 47.5 s, which leaves 12.5 s of the 60 to check.
    EXPECT_EQ(webcam().webcamNotice.get(),
              QStringLiteral("Найдено частей: 3. Требует проверки: 00:00:12.500. Пробелы можно "
                             "заполнить вручную."));
    const std::optional<WebcamTrack> trackAfter = model.webcamTrack.get();
    const std::vector<VideoMediaOverlay> liveAfter = live();
    const std::vector<ClipSegment> fragmentsAfter = model.segments->vector();

    // Undo must bring back the old track together with its pieces in both places, ids included.
    model.undo();
    ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
    EXPECT_EQ(model.webcamTrack.get(), old);
    EXPECT_EQ(live(), liveBefore);
    EXPECT_EQ(model.segments->vector(), fragmentsBefore);
    expectSound();
    model.redo();
    ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
    // Redo has to restore the stored result, not import again: a new import would make new ids and
    // fail these comparisons.
    EXPECT_EQ(model.webcamTrack.get(), trackAfter);
    EXPECT_EQ(live(), liveAfter);
    EXPECT_EQ(model.segments->vector(), fragmentsAfter);
    expectImported();
}

TEST_F(WebcamImportTest, WithoutSoundToAlignTheRecordingComesWithoutPieces) {
    const struct {
        const char* what;
        bool sourceSound;
        bool cameraSound;
    } cases[] = {{"no chosen audio stream", false, true}, {"a camera without sound", true, false}};
    const QString silentCamera = folder.filePath(QStringLiteral("silent.mp4"));
    ASSERT_TRUE(QFile::copy(cameraFixture(30, false), silentCamera));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Saved because the first case clears it; it is put back at the end of the round so the
        // second case has only the camera's silence to deal with.
        const std::optional<int> stream = model.selectedAudioStreamIndex.get();
        if (!c.sourceSound)
            model.storeSelectedAudioStreamIndex(std::nullopt);
        script->calls = 0;
        // This match would make a piece if the alignment were asked, so an empty result shows that
        // it was not.
        script->matches = {matched(0, 10, 0)};
        run(c.cameraSound ? camera : silentCamera);
        EXPECT_EQ(script->calls, 0);
        ASSERT_TRUE(model.webcamTrack->has_value());
        // The stream index describes the camera file alone. It is present in the first case even
        // though the screencast has no chosen stream.
        EXPECT_EQ(model.webcamTrack.get()->audioStreamIndex.has_value(), c.cameraSound);
        EXPECT_TRUE(webcam().webcamPieces().empty());
        // With no pieces there is nothing to select or edit, yet the media section still opens.
        EXPECT_FALSE(media().selectedVideoMediaID().has_value());
        EXPECT_FALSE(media().isEditingVideoMedia);
        EXPECT_EQ(model.activeInspectorKey.get(), InspectorSection::media);
        // Nothing is covered, so the whole minute is left to check.
        EXPECT_EQ(webcam().webcamNotice.get(),
                  QStringLiteral("Найдено частей: 0. Требует проверки: 00:01:00.000. Пробелы "
                                 "можно заполнить вручную."));
        expectSound();
        model.storeSelectedAudioStreamIndex(stream);
    }
}

TEST_F(WebcamImportTest, TheLookOfThePreviousRecordingCarriesOver) {
    const QString silentCamera = folder.filePath(QStringLiteral("silent.mp4"));
    ASSERT_TRUE(QFile::copy(cameraFixture(30, false), silentCamera));
    const struct {
        const char* what;
        QString path;
        WebcamAudioSource sound;
    } cases[] = {{"a camera with sound", camera, WebcamAudioSource::camera},
                 {"a camera without sound", silentCamera, WebcamAudioSource::screencast}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Installed again for each case, because the case before has replaced it with its own
        // import.
        WebcamTrack previous = installOldRecording();
        previous.shape = WebcamShape::rectangle;
        previous.audioSource = WebcamAudioSource::camera;
        previous.insetGeometry = WebcamInsetGeometry{0.3, 0.4, 0.2};
        previous.sourceZoom = 2;
        previous.imageHidden = true;
        previous.sourceCrop = SubjectBox{0.1, 0.1, 0.5, 0.5};
        // Set so that the later check can show it is left behind while the rest of the look
        // carries over.
        previous.backgroundRemoval = VideoMediaBackgroundRemoval{};
        model.storeWebcamTrack(previous);
        script->matches = {matched(0, 10, 0)};
        run(c.path);
        const WebcamTrack& track = *model.webcamTrack.get();
        EXPECT_NE(track.id, previous.id);
        EXPECT_EQ(track.sourcePath, QFileInfo(c.path).absoluteFilePath());
        EXPECT_EQ(track.sourceWidth, 160);
        EXPECT_EQ(track.sourceHeight, 120);
        // Size, length and identity describe the new file and must not come from the old track.
        // The tolerance allows for audio frames that run slightly past 30 s.
        EXPECT_NEAR(track.sourceDuration, 30, 0.1);
        EXPECT_FALSE(track.sourceIdentity.isEmpty());
        EXPECT_EQ(track.shape, WebcamShape::rectangle);
        // A camera without sound cannot be the audio source, so the old choice falls back to the
        // screencast.
        EXPECT_EQ(track.audioSource, c.sound);
        EXPECT_EQ(track.insetGeometry, previous.insetGeometry);
        EXPECT_EQ(track.sourceZoom, 2);
        EXPECT_EQ(track.imageHidden, true);
        EXPECT_EQ(track.sourceCrop, previous.sourceCrop);
        EXPECT_FALSE(track.backgroundRemoval.has_value());
        // The camera with sound gives the one piece checked here; the silent one gives none, and
        // the loop does nothing.
        for (const VideoMediaOverlay& piece : webcam().webcamPieces()) {
            EXPECT_EQ(piece.centerX, 0.3);
            EXPECT_EQ(piece.muted, c.sound != WebcamAudioSource::camera);
            EXPECT_EQ(piece.webcamImageHidden, true);
        }
    }
}

TEST_F(WebcamImportTest, AChangeWhileTheAlignmentRunsDropsTheResultSilently) {
    const struct {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"the main track",
         [&] {
             // Cutting out 10 to 20 leaves a 50 s timeline, so the stretch times still being
             // worked out would no longer fit it.
             model.storeBaseTimeline(
                 BaseTimeline::identity(model.mediaInfo.get()->duration).removing(10, 20)->after);
             // Keeps the out point inside the shortened timeline; left at the old end it would lie
             // beyond it.
             model.storeOutPoint(std::min(model.outPoint.get(), model.duration()));
             model.markDirty();
         }},
        {"the selected fragment",
         [&] {
             // The fragment is stored before it is selected, so the selected id names one that
             // exists.
             const ClipSegment part = fragment(0, 30, {});
             model.storeSegments(std::vector{part});
             model.storeSelectedSegmentID(part.id);
             model.markDirty();
         }},
        {"the recording", [&] { installOldRecording(); }},
        // Last: the editor has no video afterwards.
        {"the source", [&] { model.cancelLoading(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        script->holds = true;
        script->released = false;
        script->report = QStringLiteral("Сравниваю звук…");
        // If the import were applied after all, this match would show up as a new track and a
        // piece.
        script->matches = {matched(0, 10, 0)};
        webcam().analyzeWebcam(camera);
        ASSERT_TRUE(waitUntil([&] { return script->calls > 0; }));
        // The report travels from another thread, so it may arrive after the call is counted.
        // Waiting for it keeps it from changing the notice after the snapshot below.
        ASSERT_TRUE(waitUntil(
            [&] { return webcam().webcamNotice.get() == QStringLiteral("Сравниваю звук…"); }));
        EXPECT_TRUE(model.isBusy());
        c.change();
        // Taken after the change and before the release. Whatever differs later was done by the
        // import and not by the test.
        const std::optional<WebcamTrack> track = model.webcamTrack.get();
        const std::vector<VideoMediaOverlay> media = live();
        const std::optional<QString> notice = webcam().webcamNotice.get();
        script->released = true;
        ASSERT_TRUE(waitUntil([&] { return !webcam().isImportingWebcam; }));
        ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
        // Gives anything still queued by the dropped import time to run before the state is
        // compared.
        test::runEventsFor(50);
        EXPECT_EQ(model.webcamTrack.get(), track);
        EXPECT_EQ(live(), media);
        EXPECT_EQ(webcam().webcamNotice.get(), notice);
        EXPECT_FALSE(model.alert->has_value());
        expectSound();
        // Without the reset the next round's wait would pass at once on the old count.
        script->calls = 0;
    }
}

TEST_F(WebcamImportTest, CancellingKeepsTheOldRecordingAndLateReportsChangeNothing) {
    const WebcamTrack old = installOldRecording();
    const std::vector<VideoMediaOverlay> oldMedia = live();
    script->holds = true;
    script->matches = {matched(0, 10, 0)};
    webcam().analyzeWebcam(camera);
    // Checked with no wait between: the notice and the busy flag have to be set by the time
    // analyzeWebcam returns.
    EXPECT_EQ(webcam().webcamNotice.get(), WebcamRecordingEditing::readingText);
    EXPECT_TRUE(media().isImportingVideoMedia);
    ASSERT_TRUE(waitUntil([&] { return script->calls > 0; }));
    EXPECT_EQ(script->workDirectory.section(u'/', -1), QStringLiteral("WebcamAnalysis"));
    // The answer is still held, so the import can end here only through the token.
    webcam().cancelWebcamAnalysis();
    ASSERT_TRUE(waitUntil([&] { return !webcam().isImportingWebcam; }));
    EXPECT_FALSE(media().isImportingVideoMedia);
    EXPECT_EQ(webcam().webcamNotice.get(), WebcamRecordingEditing::cancelledText);
    EXPECT_FALSE(model.alert->has_value());
    // The old recording is replaced only by a finished import, so cancelling leaves both the track
    // and its pieces as they were.
    EXPECT_EQ(model.webcamTrack.get(), old);
    EXPECT_EQ(live(), oldMedia);

    // The progress callback outlives its job. Called now, it must move neither the progress nor
    // the notice, which may already belong to something else.
    const double progress = model.progress.get();
    script->onProgress(0.75, QStringLiteral("Поздно"));
    test::runEventsFor(50);
    EXPECT_EQ(webcam().webcamNotice.get(), WebcamRecordingEditing::cancelledText);
    EXPECT_EQ(model.progress.get(), progress);
    expectSound();

    // Nothing to cancel when no analysis runs.
    webcam().cancelWebcamAnalysis();
    EXPECT_EQ(webcam().webcamNotice.get(), WebcamRecordingEditing::cancelledText);
}

TEST_F(WebcamImportTest, ReportsFromAnyThreadMoveTheProgressOfTheCurrentJob) {
    script->holds = true;
    script->report = QStringLiteral("Ищу звук камеры…");
    webcam().analyzeWebcam(camera);
    ASSERT_TRUE(waitUntil([&] { return script->calls > 0; }));
    // The value 0.5 comes from the script's second thread and has to reach the model while the job
    // is still held.
    ASSERT_TRUE(waitUntil([&] { return model.progress.get() == 0.5; }));
    EXPECT_EQ(webcam().webcamNotice.get(), QStringLiteral("Ищу звук камеры…"));
    script->released = true;
    ASSERT_TRUE(waitUntil([&] { return !webcam().isImportingWebcam; }));
}

TEST_F(WebcamImportTest, PiecesAreCappedByTheFullestMediaList) {
    // 4,064 pieces of 0.01 s, the last of them followed by one more.
    std::vector<WebcamMatch> many;
    // Each piece ends where the next begins, and both times come from the same product, so
    // rounding cannot make neighbours overlap. The longest row ends at 40.65 s, inside the
    // timeline.
    for (int i = 0; i < 4065; ++i)
        many.push_back(matched(i * 0.01, (i + 1) * 0.01, 0));
    // Thirty-two overlays beside 4,064 pieces make 4,096, the most a list may hold here; one more
    // piece makes 4,097 and is refused.
    std::vector<VideoMediaOverlay> logos;
    for (int i = 0; i < 32; ++i)
        logos.push_back(ordinary(i, i + 1));
    // The fragment covers the whole timeline and so receives all the pieces. With the logos there
    // the live list alone would have room for 4,065, so a refusal shows that fragments are counted
    // too.
    const struct {
        const char* what;
        bool liveLogos;
        std::size_t pieces;
        bool accepted;
    } cases[] = {{"32 live overlays and 4,064 pieces", true, 4064, true},
                 {"32 live overlays and 4,065 pieces", true, 4065, false},
                 {"32 overlays in a fragment and 4,065 pieces", false, 4065, false},
                 {"32 overlays in a fragment and 4,064 pieces", false, 4064, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Track and lists are reset for each case, or the pieces of an accepted one would still be
        // in place for the next.
        model.storeWebcamTrack(std::nullopt);
        storeLive(c.liveLogos ? logos : std::vector<VideoMediaOverlay>{});
        model.storeSegments(
            std::vector{fragment(0, 60, c.liveLogos ? std::vector<VideoMediaOverlay>{} : logos)});
        // A refusal leaves its alert open, and an accepted case expects none.
        if (model.alert->has_value())
            model.dismissAlert(model.alert.get()->id);
        script->matches.assign(many.begin(), many.begin() + std::ptrdiff_t(c.pieces));
        run(camera);
        if (c.accepted) {
            EXPECT_EQ(webcam().webcamPieces().size(), c.pieces);
            EXPECT_TRUE(VideoMediaOverlay::valid(live()));
            EXPECT_TRUE(VideoMediaOverlay::valid(model.segments->vector()[0].videoMedia.vector()));
            EXPECT_FALSE(model.alert->has_value());
        } else {
            // A refusal adds nothing at all: neither a track without pieces nor as many pieces as
            // would fit.
            EXPECT_FALSE(model.webcamTrack->has_value());
            EXPECT_EQ(webcam().webcamNotice.get(), WebcamRecordingEditing::tooManyPiecesText);
            ASSERT_TRUE(model.alert->has_value());
            EXPECT_EQ(model.alert.get()->title, QStringLiteral("Вебкамера не добавлена"));
            EXPECT_EQ(model.alert.get()->message, WebcamRecordingEditing::tooManyPiecesText);
        }
        expectSound();
    }
}

TEST_F(WebcamImportTest, FilesThatWouldMakeAnUnopenableProjectAreRefused) {
    // A picture with a video's extension.
    const QString picture = folder.filePath(QStringLiteral("кадр.mov"));
    // The name passes for a video, so the refusal has to rest on what the file contains.
    ASSERT_TRUE(QFile::copy(test::MediaFixtures::stillPicture(), picture));
    // Two frames 25 hours apart, without sound.
    const QString day = test::MediaFixtures::make(
        QStringLiteral("webcam-25-hours.mp4"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("color=c=blue:size=64x48:rate=1:duration=2"), QStringLiteral("-vf"),
         QStringLiteral("setpts=N*90000/TB"), QStringLiteral("-fps_mode"),
         QStringLiteral("passthrough"), QStringLiteral("-c:v"), QStringLiteral("libx264")});
    // The filter stamps frame N at N * 90,000 s, which puts the second one at 25 hours, over the
    // 86,400 s a track may last. With two tiny frames the file itself stays small.
    ASSERT_LT(QFileInfo(day).size(), 8000);
    const struct {
        const char* what;
        QString path;
        QString message;
    } cases[] = {
        {"a picture", picture, QStringLiteral("Не удалось прочитать видео «кадр.mov».")},
        {"a day-long recording", day, WebcamRecordingEditing::tooLongText},
    };
    const WebcamTrack old = installOldRecording();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        run(c.path);
        // A refused file must not cost the user the recording already in the project.
        EXPECT_EQ(model.webcamTrack.get(), old);
        EXPECT_EQ(webcam().webcamNotice.get(), c.message);
        ASSERT_TRUE(model.alert->has_value());
        EXPECT_EQ(model.alert.get()->title, QStringLiteral("Вебкамера не добавлена"));
        EXPECT_EQ(model.alert.get()->message, c.message);
        // Dismissed so that the next case sees its own alert and not this one.
        model.dismissAlert(model.alert.get()->id);
    }
    // Both files are turned away before any sound is compared.
    EXPECT_EQ(script->calls, 0);

    // The project still saves and opens again with its recording.
    model.saveProject(false);
    ASSERT_TRUE(QFileInfo::exists(project));
    // A second editor reads the file back, so the comparison below covers what was written and not
    // what the first editor still has in memory.
    EditorViewModel reopened{test::editorOptions()};
    test::openAndLoad(reopened, project);
    ASSERT_TRUE(waitUntil([&] { return !reopened.isBusy(); }));
    EXPECT_FALSE(reopened.alert->has_value());
    EXPECT_EQ(reopened.webcamTrack.get(), old);
}

TEST_F(WebcamImportTest, MissingToolsAreNamed) {
    // Shared with the lambda that supplies the tools, so the test can make ffprobe disappear after
    // the video has been opened with it.
    auto lost = std::make_shared<bool>(false);
    EditorViewModel bare{test::editorOptions([lost] {
        MediaTools tools = ToolLocator::locateMediaTools();
        if (*lost)
            tools.ffprobe = std::nullopt;
        return tools;
    })};
    test::openAndLoad(bare, screencast);
    ASSERT_TRUE(waitUntil([&] { return !bare.isBusy(); }));
    ASSERT_TRUE(bare.sourceURL->has_value());
    *lost = true;
    // The editor holds on to the tools it found, so it has to look again before the loss shows.
    bare.refreshTools();
    ASSERT_FALSE(bare.tools->ffprobe.has_value());
    WebcamRecordingEditing& editing = bare.componentRegistry().get<WebcamRecordingEditing>();
    editing.analyzeWebcam(camera);
    // Checked straight after the call: with a tool missing, the import must not be left running.
    EXPECT_FALSE(editing.isImportingWebcam);
    const QString text =
        QStringLiteral("Не найден ffprobe. Установите FFmpeg: sudo apt install ffmpeg");
    EXPECT_EQ(editing.webcamNotice.get(), text);
    ASSERT_TRUE(bare.alert->has_value());
    EXPECT_EQ(bare.alert.get()->message, text);
    EXPECT_FALSE(bare.webcamTrack->has_value());
}

TEST_F(WebcamImportTest, TheReferenceIsTheEditedMainTrackWhenThereIsOne) {
    // The result does not matter here; the test looks at what the alignment was given.
    script->matches = {};
    run(camera);
    EXPECT_EQ(script->reference, QUrl::fromLocalFile(screencast));
    EXPECT_EQ(script->referenceStream, *model.selectedAudioStreamIndex.get());
    EXPECT_EQ(script->camera, QUrl::fromLocalFile(camera));
    // In the camera fixture the picture is stream 0 and the tone stream 1.
    EXPECT_EQ(script->cameraStream, 1);
    EXPECT_NEAR(script->cameraDuration, 30, 0.1);
    EXPECT_NEAR(script->duration, 60, 0.05);

    // Takes out 10 of the 60 s, so the sound to compare with is no longer that of the screencast
    // file.
    model.storeBaseTimeline(
        BaseTimeline::identity(model.mediaInfo.get()->duration).removing(10, 20)->after);
    ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
    run(camera);
    EXPECT_NE(script->reference, QUrl::fromLocalFile(screencast));
    // Once the track is edited the import hands over a file made from it. That file has a single
    // sound to offer, as stream 0, and lasts 60 - 10 = 50 s.
    EXPECT_TRUE(QFileInfo::exists(script->reference.toLocalFile()));
    EXPECT_TRUE(
        QFileInfo(script->reference.toLocalFile()).fileName().startsWith(u"base-reference-"));
    EXPECT_EQ(script->referenceStream, 0);
    EXPECT_NEAR(script->duration, 50, 0.05);
    EXPECT_FALSE(model.alert->has_value());
}

TEST_F(WebcamImportTest, TheInsertionMenuAsksForTheCameraFile) {
    std::vector<EditorDialogs::FilePanel> panels;
    // Records each panel and answers with the camera file, so the request can be checked without a
    // real dialog.
    model.dialogs.choosePanelFile = [&](const EditorDialogs::FilePanel& panel) {
        panels.push_back(panel);
        return std::optional(camera);
    };
    const auto& insert = model.commands().insertions[EditorInsertionAction::webcam];
    ASSERT_TRUE(insert);
    script->matches = {matched(0, 10, 0)};
    // The first call finds no recording and the second finds the one just imported, which is why
    // the two titles differ.
    insert(0);
    ASSERT_TRUE(waitUntil([&] { return !webcam().isImportingWebcam && !model.isBusy(); }));
    ASSERT_FALSE(model.alert->has_value()) << model.alert.get()->message.toStdString();
    insert(0);
    ASSERT_TRUE(waitUntil([&] { return !webcam().isImportingWebcam && !model.isBusy(); }));
    ASSERT_EQ(panels.size(), 2u);
    EXPECT_EQ(panels[0].title, QStringLiteral("Добавить запись вебкамеры"));
    EXPECT_EQ(panels[1].title, QStringLiteral("Заменить запись вебкамеры"));
    ASSERT_EQ(panels[0].filters.size(), 1);
    EXPECT_TRUE(panels[0].filters[0].startsWith(u"Видео (")) << panels[0].filters[0].toStdString();
    for (const char* pattern : {"*.mp4", "*.mov", "*.mkv", "*.webm", "*.avi"})
        EXPECT_TRUE(panels[0].filters[0].contains(QLatin1String(pattern))) << pattern;
    // A picture is not a recording, so the filter must not offer one.
    EXPECT_FALSE(panels[0].filters[0].contains(u"*.png"));
    // Two imports of one match leave one piece, because the second replaces the first instead of
    // adding to it.
    EXPECT_EQ(webcam().webcamPieces().size(), 1u)
        << webcam().webcamNotice->value_or(QString()).toStdString();
}

// The real alignment: a 30 s screencast whose sound is the film's soundtrack from 5 s, and the
// film itself as the camera.
TEST_F(WebcamImportTest, TheRealAlignmentPlacesTheCameraBySound) {
    const QString film = test::webcamFilm();
    ASSERT_TRUE(QFile::exists(film));
    const QString talk = test::webcamScreencast();
    // Opens another video in place of the minute fixture, so the 60 s checked during set-up no
    // longer applies.
    test::openAndLoad(model, talk);
    ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
    // Replaces the scripted answer that the fixture installed, so the script plays no part from
    // here on.
    webcam().align = &AudioReplacementService::analyzeWebcam;
    run(film);
    ASSERT_FALSE(model.alert->has_value()) << model.alert.get()->message.toStdString();
    const std::vector<VideoMediaOverlay> pieces = webcam().webcamPieces();
    ASSERT_EQ(pieces.size(), 1u) << webcam().webcamNotice->value_or(QString()).toStdString();
    // The edge of a stretch is found only roughly, hence 0.3 s of room.
    EXPECT_NEAR(pieces[0].start, 5.0, 0.3);
    // Camera time less timeline time is what keeps picture and sound together, so it is held to 40
    // ms wherever the edge falls: a start at 5.2 needs an offset near 0.2.
    EXPECT_NEAR(pieces[0].sourceOffset - pieces[0].start, -5.0, 0.04);
    expectSound();
}

} // namespace
} // namespace morvane
