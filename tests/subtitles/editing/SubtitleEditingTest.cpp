/*
 * Tests speech recognition for subtitles with a fake engine that holds each job until the test
 * releases it, so the editor can be changed, cancelled or started again while a job is under way.
 * The fixture plugs the engine into SubtitleEditing; each call records its request in a shared
 * list and polls a flag. A test calls start, may replace the job's answer, and then calls finish,
 * which releases the job and waits until the editor has dealt with it. An answer must be replaced
 * before the release. Results are stored on the selection as one undo step, and dropped if what
 * they were made for has changed.
 */
#include "editor/EditorViewModel.h"

#include "document/ClipSegment.h"
#include "editor/EditorTestOptions.h"
#include "platform/CancelledError.h"
#include "speech/editing/SpeechRuntimeEditing.h"
#include "subtitles/SubtitleError.h"
#include "subtitles/editing/SubtitleEditing.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"
#include "support/SpeechServicesStandIn.h"
#include "timeline/ClockIdentity.h"
#include "tools/SourceIdentity.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace morvane {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

// Compared word for word with the editor's status text, so a change of wording there has to be
// made here too.
const QString cancelled = QStringLiteral("Распознавание отменено");
const QString running = QStringLiteral("Распознаю речь…");

// One recognition the fake engine was asked for: the request, its progress callback, and what
// it answers once the test releases it (a track or an error). It ignores cancellation, so that
// a stale job's late answer can be tested.
struct Recognition {
    SubtitleRecognitionRequest request;
    SubtitleRecognitionEngine::Progress onProgress;
    // Set by the test and polled by the engine's coroutine.
    bool released = false;
    // Runs when the job ends, not when it starts, so a test can replace it until the release. It
    // may throw, which stands for a failed recognition.
    std::function<SubtitleTrack(const SubtitleRecognitionRequest&)> answer;
    // Says that the engine is done, not that the editor has taken the result.
    bool finished = false;
};

// A track for the request's range with `count` lines of one second each from its start.
SubtitleTrack recognised(const SubtitleRecognitionRequest& request, int count,
                         const QString& word = QStringLiteral("слово")) {
    SubtitleTrack track;
    track.start = request.start;
    track.end = request.end;
    // Has to match the request: the editor refuses a track made for another audio stream.
    track.audioStreamIndex = request.audioStreamIndex;
    track.language = QStringLiteral("ru");
    // Set to true so that the test which recognises again can tell a kept false from the value in
    // the answer.
    track.burnIn = true;
    std::vector<SubtitleCue> cues;
    for (int i = 0; i < count; ++i) {
        SubtitleCue cue;
        // Lines start 0.5 s apart and last 0.4 s, so they never touch. For the fixture's range
        // from 0.5 s, three of them cover 0.5–0.9, 1.0–1.4 and 1.5–1.9, which stays inside OUT at
        // 2.5.
        cue.start = request.start + i * 0.5;
        cue.end = cue.start + 0.4;
        cue.text = word + QString::number(i);
        cues.push_back(cue);
    }
    track.cues = CowVector<SubtitleCue>(std::move(cues));
    return track;
}

// Each test starts with the standard clip loaded, 0.5–2.5 s selected and the fake engine in place
// of the real one.
class SubtitleEditingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        // Replaced before the video opens. Both functions capture the fixture, one to read `ready`
        // and the other to add to `jobs`.
        subtitles().subtitleRecognition = {
            .isReady = [this](const std::optional<QString>&) { return ready; },
            .recognize = [this](SubtitleRecognitionRequest request,
                                SubtitleRecognitionEngine::Progress onProgress,
                                CancellationTokenPtr) -> QCoro::Task<SubtitleTrack> {
                // Shared between the coroutine and the list, so the test can still read a job
                // after its coroutine has ended.
                auto job = std::make_shared<Recognition>();
                job->request = std::move(request);
                job->onProgress = std::move(onProgress);
                job->answer = [](const SubtitleRecognitionRequest& r) { return recognised(r, 3); };
                jobs.push_back(job);
                // Hands control back to the event loop every 5 ms. From here on the coroutine uses
                // only its local `job`, not the captured fixture.
                while (!job->released)
                    co_await QCoro::sleepFor(5ms);
                // Set before the answer runs, so a job whose answer throws counts as finished too
                // and TearDown does not wait for it in vain.
                job->finished = true;
                co_return job->answer(job->request);
            },
        };
        source = folder.filePath(QStringLiteral("talk.mp4"));
        ASSERT_TRUE(QFile::copy(test::MediaFixtures::standard(), source));
        ASSERT_TRUE(test::openAndLoad(model, source));
        model.updateIn(0.5, false);
        model.updateOut(2.5, false);
    }

    // The fake engine ignores cancellation: every job it was given ends before the model.
    void TearDown() override {
        // Covers the jobs a test left waiting; for those already released it changes nothing.
        for (const auto& job : jobs)
            job->released = true;
        EXPECT_TRUE(waitUntil([&] {
            return std::all_of(jobs.begin(), jobs.end(),
                               [](const auto& job) { return job->finished; });
        }));
    }

    SubtitleEditing& subtitles() { return model.componentRegistry().get<SubtitleEditing>(); }

    // Starts a recognition and waits until the engine has it.
    std::shared_ptr<Recognition> start() {
        // Finished jobs stay in the list, so a new one shows only as growth beyond this count.
        const std::size_t before = jobs.size();
        subtitles().generateSubtitles();
        EXPECT_TRUE(waitUntil([&] { return jobs.size() > before; }, 10000));
        // Null if the engine has never been called, as back() on an empty vector is undefined.
        return jobs.empty() ? nullptr : jobs.back();
    }

    // Waits for the engine's end and for isTranscribing to clear, because `finished` is set before
    // the result reaches the editor. It does not suit a job that a newer one has replaced: the
    // flag then belongs to the newer job and stays set, so the wait would time out.
    void finish(const std::shared_ptr<Recognition>& job) {
        job->released = true;
        ASSERT_TRUE(waitUntil([&] { return job->finished && !subtitles().isTranscribing; }));
        // One more turn of the event loop, so that anything still queued is delivered before the
        // test looks at the model.
        QCoreApplication::processEvents();
    }

    void expectSound() { EXPECT_EQ(model.checkInvariants(), QStringList()); }

    QTemporaryDir folder;
    EditorViewModel model{test::editorOptions()};
    QString source;
    bool ready = true;
    std::vector<std::shared_ptr<Recognition>> jobs;
};

TEST_F(SubtitleEditingTest, ARecognisedRangeIsStoredAsOneUndoStepAndOpensTheEditor) {
    ASSERT_TRUE(subtitles().canGenerateSubtitles());
    EXPECT_TRUE(model.commands().isEnabled(u"generateSubtitles"));
    const std::size_t steps = model.undoCount();
    const auto job = start();
    ASSERT_TRUE(job);
    // The engine holds the job here, so these checks see the running state, in which a second
    // start is not offered.
    EXPECT_TRUE(subtitles().isTranscribing);
    EXPECT_TRUE(model.isBusy());
    EXPECT_FALSE(subtitles().canGenerateSubtitles());
    EXPECT_EQ(model.operationText.get(), running);
    // The request must carry the state of the selection at the start: the fixture's range of
    // 0.5–2.5 s, the chosen stream, the cache folder and the base timeline.
    EXPECT_EQ(job->request.source, model.sourceURL.get());
    EXPECT_EQ(job->request.start, 0.5);
    EXPECT_EQ(job->request.end, 2.5);
    EXPECT_EQ(job->request.audioStreamIndex, *model.selectedAudioStreamIndex.get());
    EXPECT_EQ(job->request.cacheDirectory, model.videoAudioCacheDirectory());
    EXPECT_EQ(job->request.timeline, model.baseTimeline.get());

    finish(job);

    ASSERT_TRUE(subtitles().selectionSubtitles().has_value());
    const SubtitleTrack& track = *subtitles().selectionSubtitles();
    EXPECT_EQ(track.cues.size(), 3U);
    // The fake answer sets no such context; the editor adds it on storing. It ties the word times
    // to the file, the clock and the audio stream they were measured on.
    ASSERT_TRUE(track.wordTimingContext.has_value());
    EXPECT_EQ(track.wordTimingContext->sourceIdentity,
              TrackingReprojection::sourceIdentity(source));
    EXPECT_EQ(track.wordTimingContext->clockIdentity,
              TrackingReprojection::clockIdentity(model.baseTimeline.get(),
                                                  model.mediaInfo.get()->duration));
    EXPECT_EQ(track.wordTimingContext->audioStreamIndex, track.audioStreamIndex);
    EXPECT_EQ(model.operationText.get(), "Распознано реплик: 3");
    EXPECT_EQ(model.progress.get(), 1.0);
    EXPECT_TRUE(subtitles().showsSubtitleEditor);
    EXPECT_TRUE(model.commands().showsSubtitleEditor());
    EXPECT_FALSE(model.alert->has_value());
    EXPECT_EQ(model.undoCount(), steps + 1);
    EXPECT_TRUE(model.isProjectDirty);
    expectSound();

    subtitles().closeSubtitleEditor();
    model.undo();
    EXPECT_FALSE(subtitles().selectionSubtitles().has_value());
    expectSound();
    model.redo();
    EXPECT_EQ(subtitles().selectionSubtitles(), track);
    expectSound();
}

TEST_F(SubtitleEditingTest, ProgressOnlyRisesAndStaysWithinOne) {
    const auto job = start();
    ASSERT_TRUE(job);
    struct Step {
        double reported;
        double shown;
    };
    // In turn: 0.6 is shown; 0.4 would go back, so 0.6 stays; 1.3 is cut to 1.0; NaN is ignored
    // and leaves 1.0.
    const Step steps[] = {
        {0.6, 0.6}, {0.4, 0.6}, {1.3, 1.0}, {std::numeric_limits<double>::quiet_NaN(), 1.0}};
    for (const Step& step : steps) {
        job->onProgress(step.reported);
        // Turns the event loop before reading, in case the report arrives as a queued event.
        QCoreApplication::processEvents();
        EXPECT_EQ(model.progress.get(), step.shown) << step.reported;
    }
    subtitles().cancelSubtitles();
    // The engine still holds the callback after the cancel, and a late report must not change the
    // progress shown.
    job->onProgress(0.2);
    QCoreApplication::processEvents();
    EXPECT_EQ(model.progress.get(), 1.0);
}

TEST_F(SubtitleEditingTest, AResultForWhatChangedMeanwhileIsDropped) {
    // Has the same range as the selection, so that choosing it changes only which fragment is
    // selected. The result must be dropped even though the times still match.
    ClipSegment other;
    other.start = 0.5;
    other.end = 2.5;
    model.storeSegments(CowVector<ClipSegment>({other}));
    struct Case {
        const char* name;
        // Applied after the engine has the request and before it answers.
        std::function<void()> change;
    };
    // Each case changes one thing that the request was made from. The store calls add no undo
    // step, which the count check below relies on.
    const Case cases[] = {
        {"IN", [&] { model.storeInPoint(0.6); }},
        {"OUT", [&] { model.storeOutPoint(2.4); }},
        {"fragment", [&] { model.storeSelectedSegmentID(other.id); }},
        {"stream", [&] { model.storeSelectedAudioStreamIndex(std::nullopt); }},
        {"main track",
         [&] { model.storeBaseTimeline(model.baseTimeline.get()->extendingWithBlack(10)); }},
    };
    for (const Case& c : cases) {
        // Kept so that the end of the loop can put back the range, fragment, stream and timeline,
        // and each case starts from the same state.
        const EditState before = model.editState();
        const std::size_t steps = model.undoCount();
        const auto job = start();
        ASSERT_TRUE(job) << c.name;
        c.change();
        finish(job);
        EXPECT_FALSE(subtitles().selectionSubtitles().has_value()) << c.name;
        EXPECT_EQ(model.undoCount(), steps) << c.name;
        // Dropping is silent: the status keeps the running text, with neither a count of lines nor
        // a notice of cancelling.
        EXPECT_EQ(model.operationText.get(), running) << c.name;
        EXPECT_FALSE(subtitles().showsSubtitleEditor) << c.name;
        EXPECT_FALSE(model.alert->has_value()) << c.name;
        expectSound();
        model.storeInPoint(before.core.start);
        model.storeOutPoint(before.core.end);
        model.storeSelectedSegmentID(before.core.selected);
        model.storeSelectedAudioStreamIndex(before.core.audioStreamIndex);
        model.storeBaseTimeline(before.core.baseTimeline);
    }

    // Another document: clearing the editor makes the job stale; its late answer changes nothing.
    const auto job = start();
    ASSERT_TRUE(job);
    model.cancelLoading();
    EXPECT_FALSE(subtitles().isTranscribing);
    // Released by hand instead of through finish: the editor has already given the job up, so only
    // the engine's own end is left to wait for.
    job->released = true;
    ASSERT_TRUE(waitUntil([&] { return job->finished; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(subtitles().selectionSubtitles().has_value());
    EXPECT_FALSE(model.alert->has_value());
}

TEST_F(SubtitleEditingTest, CancellingThenStartingAgainIgnoresTheFirstJobsLateAnswer) {
    const auto first = start();
    ASSERT_TRUE(first);
    // One line with a word of its own, so an old answer that got through would show as one cue
    // instead of three.
    first->answer = [](const SubtitleRecognitionRequest& r) {
        return recognised(r, 1, QStringLiteral("старое"));
    };
    ASSERT_TRUE(model.commands().isEnabled(u"cancelSubtitles"));
    // Goes through the command table, so the command's enabled state and its wiring are tested
    // along with the cancel.
    model.commands().run(u"cancelSubtitles");
    EXPECT_FALSE(subtitles().isTranscribing);
    EXPECT_EQ(model.operationText.get(), cancelled);
    EXPECT_FALSE(model.isBusy());

    // The first job is still waiting in the engine, so two recognitions are alive from here on.
    const auto second = start();
    ASSERT_TRUE(second);
    first->released = true;
    ASSERT_TRUE(waitUntil([&] { return first->finished; }));
    QCoreApplication::processEvents();
    // The end of the first job must not clear the flag or the status text, which now belong to the
    // second.
    EXPECT_TRUE(subtitles().isTranscribing);
    EXPECT_FALSE(subtitles().selectionSubtitles().has_value());
    EXPECT_EQ(model.operationText.get(), running);

    finish(second);
    ASSERT_TRUE(subtitles().selectionSubtitles().has_value());
    EXPECT_EQ(subtitles().selectionSubtitles()->cues.size(), 3U);
    expectSound();
}

TEST_F(SubtitleEditingTest, RecognisingAgainKeepsTheLookAndUndoBringsTheOldTrackBack) {
    finish(start());
    subtitles().closeSubtitleEditor();
    // A copy to change and store again, and later the value that undo has to bring back.
    SubtitleTrack styled = *subtitles().selectionSubtitles();
    styled.style.color = QStringLiteral("yellow");
    styled.style.displayMode = SubtitleDisplayMode::word;
    styled.burnIn = false;
    subtitles().setSelectionSubtitles(styled);

    const auto again = start();
    ASSERT_TRUE(again);
    // Another count and another word, so that the checks can tell the new lines from the old.
    again->answer = [](const SubtitleRecognitionRequest& r) {
        return recognised(r, 2, QStringLiteral("новое"));
    };
    finish(again);

    const SubtitleTrack& replaced = *subtitles().selectionSubtitles();
    EXPECT_EQ(replaced.cues.size(), 2U);
    EXPECT_EQ(replaced.cues[0].text, "новое0");
    // The lines come from the new answer, the look from the old track. The answer has the default
    // style and burn-in on, so storing it as it came would fail both this check and the next.
    EXPECT_EQ(replaced.style, styled.style);
    EXPECT_FALSE(replaced.burnIn);
    expectSound();

    subtitles().closeSubtitleEditor();
    model.undo();
    EXPECT_EQ(subtitles().selectionSubtitles(), styled);
    expectSound();
}

TEST_F(SubtitleEditingTest, FailuresAlertAndRefusalsDoNothing) {
    const auto failing = start();
    ASSERT_TRUE(failing);
    // Thrown inside the engine's coroutine; the error's own text has to arrive as the alert's
    // message.
    failing->answer = [](const SubtitleRecognitionRequest&) -> SubtitleTrack {
        throw SubtitleError(QStringLiteral("Модель не загрузилась"));
    };
    finish(failing);
    ASSERT_TRUE(model.alert->has_value());
    EXPECT_EQ(model.alert.get()->title, "Речь не распознана");
    EXPECT_EQ(model.alert.get()->message, "Модель не загрузилась");
    EXPECT_FALSE(subtitles().selectionSubtitles().has_value());
    // Cleared so that the next alert can come only from the mismatched track.
    model.dismissAlert(model.alert->has_value() ? model.alert.get()->id : QUuid());

    const auto mismatched = start();
    ASSERT_TRUE(mismatched);
    mismatched->answer = [](const SubtitleRecognitionRequest& r) {
        SubtitleTrack track = recognised(r, 1);
        // The range and the lines fit the request, so the wrong stream alone causes the refusal.
        track.audioStreamIndex += 1;
        return track;
    };
    finish(mismatched);
    ASSERT_TRUE(model.alert->has_value());
    EXPECT_EQ(model.alert.get()->message, "Распознавание вернуло неподходящие таймкоды.");
    EXPECT_FALSE(subtitles().selectionSubtitles().has_value());
    model.dismissAlert(model.alert->has_value() ? model.alert.get()->id : QUuid());
    expectSound();

    // Refused quietly: no ready runtime, an empty range.
    ready = false;
    EXPECT_FALSE(subtitles().canGenerateSubtitles());
    // Called in spite of the refusal above, to show that the method checks the conditions itself
    // and does not rely on a disabled command.
    subtitles().generateSubtitles();
    ready = true;
    // OUT equal to IN leaves a selection of no length.
    model.storeOutPoint(model.inPoint.get());
    EXPECT_FALSE(subtitles().canGenerateSubtitles());
    subtitles().generateSubtitles();
    EXPECT_FALSE(subtitles().isTranscribing);
    // Still the two jobs from the failures above, so neither refused call reached the engine.
    EXPECT_EQ(jobs.size(), 2U);
}

TEST_F(SubtitleEditingTest, RecognitionRunsTheSpeechSetUpsRuntimeAndItsCancelStopsThePreparation) {
    // The stand-ins serve the runtime's check and look-up, which end within the test.
    test::SpeechServicesStandIn machine;
    SpeechRuntimeEditing& speech = model.componentRegistry().get<SpeechRuntimeEditing>();
    speech.services = machine.services();
    const QString chosen = folder.filePath(QStringLiteral("runtime/bin/python3"));
    std::vector<std::optional<QString>> asked;
    // Only the readiness check is replaced; the fixture's recognize stays. It notes each runtime
    // it is asked about and accepts the chosen path alone.
    subtitles().subtitleRecognition.isReady = [&](const std::optional<QString>& runtime) {
        asked.push_back(runtime);
        return runtime == chosen;
    };
    ASSERT_FALSE(speech.gigaRuntimeURL->has_value()) << "the test home has no speech runtime";
    EXPECT_FALSE(subtitles().canGenerateSubtitles());
    // The user chooses a runtime folder, whose check finds the model.
    ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("runtime/bin"))));
    QFile python(chosen);
    ASSERT_TRUE(python.open(QIODevice::WriteOnly));
    python.close();
    python.setPermissions(python.permissions() | QFileDevice::ExeOwner);
    machine.inspections[chosen] =
        GigaAMInspection{.python = chosen, .models = folder.filePath(QStringLiteral("models"))};
    model.dialogs.chooseFolder = [&](const QString&) -> std::optional<QString> {
        return folder.filePath(QStringLiteral("runtime"));
    };
    speech.chooseGigaRuntime();
    // The check of a chosen folder runs under the same flag as a model download, so this is the
    // flag to wait for.
    ASSERT_TRUE(waitUntil([&] { return !speech.isDownloadingSubtitleModel; }));
    ASSERT_EQ(speech.gigaRuntimeURL.get(), chosen);
    EXPECT_TRUE(subtitles().canGenerateSubtitles());
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back(), chosen);

    // A runtime look-up that runs holds recognition back.
    machine.inspectGate.closed = true;
    // The closed gate keeps the look-up from ending, which makes its running state observable.
    speech.discoverGigaAMOnLaunch();
    ASSERT_TRUE(speech.isDiscoveringGigaAM);
    EXPECT_FALSE(subtitles().canGenerateSubtitles());
    machine.inspectGate.closed = false;
    ASSERT_TRUE(waitUntil([&] { return !speech.isDiscoveringGigaAM; }));
    EXPECT_EQ(speech.gigaRuntimeURL.get(), chosen);

    const auto job = start();
    ASSERT_TRUE(job);
    EXPECT_EQ(job->request.runtime, chosen);
    finish(job);
    subtitles().closeSubtitleEditor();

    // The sidebar's one cancel also stops the model's preparation.
    bool stopped = false;
    speech.services.install = [&](std::optional<QString>, MachineSetupService::ProgressHandler,
                                  CancellationTokenPtr stop) -> QCoro::Task<QString> {
        // Ends only through the token, so if the cancel did not arrive, the wait below would time
        // out.
        while (!stop->isCancelled())
            co_await QCoro::sleepFor(5ms);
        stopped = true;
        throw CancelledError();
    };
    speech.downloadSubtitleModel();
    ASSERT_TRUE(speech.isDownloadingSubtitleModel);
    // No recognition is running at this point, so the cancel can act only on the preparation.
    subtitles().cancelSubtitles();
    ASSERT_TRUE(waitUntil([&] { return !speech.isDownloadingSubtitleModel; }));
    EXPECT_TRUE(stopped);
    expectSound();
}

TEST_F(SubtitleEditingTest, TheTrackFollowsFragmentsAndTheProjectFile) {
    finish(start());
    subtitles().closeSubtitleEditor();
    // A copy, because the selection's own track is replaced several times below.
    const SubtitleTrack track = *subtitles().selectionSubtitles();

    // A new fragment takes the selection's track; another fragment brings its own (none).
    model.addSegment();
    ASSERT_EQ(model.segments->size(), 1U);
    EXPECT_EQ(model.segments.get()[0].subtitles, track);
    const QUuid first = model.segments.get()[0].id;
    // Empties the selection's track while the fragment keeps its own, which selecting it again has
    // to bring back.
    model.resetSelection();
    EXPECT_FALSE(subtitles().selectionSubtitles().has_value());
    model.updateIn(1.0, false);
    model.addSegment();
    model.selectSegment(first);
    EXPECT_EQ(subtitles().selectionSubtitles(), track);
    expectSound();

    // Saved with the project and read back as it was.
    const QString project = folder.filePath(QStringLiteral("talk.morvane"));
    model.dialogs.chooseSaveFile = [&](const QString&, const QString&) {
        return std::optional<QString>(project);
    };
    model.saveProject(true);
    ASSERT_TRUE(QFile::exists(project));
    // A second model reads the file, so nothing can come from the state of the first.
    EditorViewModel reopened{test::editorOptions()};
    reopened.openVideo(project);
    ASSERT_TRUE(waitUntil([&] { return !reopened.loadJob() && !reopened.isLoadingVideo; }));
    EXPECT_EQ(reopened.componentRegistry().get<SubtitleEditing>().selectionSubtitles(), track);
    // Reading a project must not count as a change to it.
    EXPECT_FALSE(reopened.isProjectDirty);
    EXPECT_EQ(reopened.checkInvariants(), QStringList());
}

} // namespace
} // namespace morvane
