/*
 * Drives a real editor model over a generated five-second video to check when a command may
 * analyse the source itself and when it must first wait for a rendered copy of the edited track.
 * The tests store a track, call a counting command and compare the run count, the preparing flag,
 * the job slot and the stored URL, plan and proof. A command that has to wait is called again once
 * the copy is ready. The model therefore has to be idle before each command meant to get through,
 * which is why waits sit between the steps.
 */
#include "timeline/editing/TimelineAnalysisEditing.h"

#include "editor/EditorTestOptions.h"
#include "editor/EditorTransport.h"
#include "editor/EditorViewModel.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"
#include "timeline/TimelineFixtures.h"
#include "timeline/editing/BaseTrackEditing.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace morvane {
namespace {

using test::waitUntil;

// At 30 frames per second, `-g 30` puts at most one second between keyframes; `-shortest` ends the
// file with the shorter of the two streams.
QString fiveSeconds() {
    return test::MediaFixtures::make(
        QStringLiteral("analysis-editing-5s.mp4"),
        {"-f", "lavfi", "-i", "testsrc2=s=320x240:r=30:d=5", "-f", "lavfi", "-i",
         "sine=frequency=1000:sample_rate=48000:duration=5", "-c:v", "libx264", "-g", "30",
         "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
}

// Sets the file's modification time a minute later: its identity changes, its content not.
void touch(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Counts from the present time of the file, not from a fixed one, so a second touch changes
    // the identity again: two touches move it by 120 s.
    ASSERT_TRUE(file.setFileTime(QFileInfo(path).lastModified().addSecs(60),
                                 QFileDevice::FileModificationTime));
}

class TimelineAnalysisEditingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        // A copy of its own: the test touches it.
        source = folder.filePath(QStringLiteral("исходник.mp4"));
        ASSERT_TRUE(QFile::copy(fiveSeconds(), source));
        ASSERT_TRUE(test::openAndLoad(model, source));
        ASSERT_EQ(model.transport().basePlayerVideoURL(), source);
        // Taken from the loaded track and not written as 5, so that spans built up to `length` end
        // exactly where the source does.
        length = model.baseTimeline.get()->sourceDuration;
        settle();
        // The stand-in for a frame analysis: its busy guard, the preparation, then its work.
        command = [this] {
            // The command hands itself over to be called again later. A true result means it must
            // not work now, either because a copy is being prepared or because preparing failed;
            // on the later call both checks pass and the run is counted. The busy check comes
            // first, so a busy model gets no second request.
            if (model.isBusy() || analysis.prepareTimelineAnalysisThen(command))
                return;
            ++runs;
        };
    }

    // 1–3 s removed.
    BaseTimeline edited() const {
        // Keeps 0–1 s and 3 s to the end, so the track lasts `length` − 2. Each call gives an
        // equal track, which lets tests compare a stored plan or an undone track with a new one.
        return test::timeline(length, {test::sourceSpan(1, 0, 1), test::sourceSpan(2, 3, length)});
    }

    // Stores the track as an edit would (without the re-timing, which plays no part here).
    void edit(const BaseTimeline& timeline) {
        settle();
        model.storeBaseTimeline(timeline);
        // OUT may not lie past the end of a shortened track: an OUT of 5 on a 3 s track becomes 3.
        // A longer track stored later does not raise it again.
        model.storeOutPoint(std::min(model.outPoint.get(), timeline.duration()));
        model.markDirty();
    }

    // A failed assertion here leaves only this helper; the calling test is marked as failed but
    // goes on.
    void settle() {
        ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
    }

    // The URL, the plan and the proof are dropped together. This speaks of the model's record
    // only; the file itself may still be on disk.
    void expectNoCopy() {
        EXPECT_FALSE(analysis.timelineAnalysisURL());
        EXPECT_FALSE(analysis.timelineAnalysisPlan());
        EXPECT_FALSE(analysis.timelineAnalysisProof());
    }

    // Declared before the model and so destroyed after it: the folder with the source outlives the
    // editor that has it open.
    QTemporaryDir folder;
    QString source;
    double length = 0;
    EditorViewModel model{test::editorOptions()};
    // Refers into `model`, so it must stay declared below it: members are initialised in the order
    // of declaration.
    TimelineAnalysisEditing& analysis = model.timelineAnalysis();
    std::function<void()> command;
    int runs = 0;
};

TEST_F(TimelineAnalysisEditingTest, AnUntouchedTrackIsAnalysedAsTheSourceAtOnce) {
    EXPECT_EQ(analysis.trackingVideoURL(), source);
    command();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(analysis.isPreparingTimelineAnalysis);
    expectNoCopy();
    // A track cut into touching parts still plays the source.
    edit(test::timeline(length, {test::sourceSpan(1, 0, 2), test::sourceSpan(2, 2, length)}));
    command();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(analysis.trackingVideoURL(), source);
}

TEST_F(TimelineAnalysisEditingTest, AnEditedTrackIsPreparedOnceAndTheCommandRunsWhenReady) {
    edit(edited());
    // Neither the source nor any copy shows this track yet, so there is no video to track on.
    EXPECT_FALSE(analysis.trackingVideoURL());
    const QString before = model.operationText;
    command();
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(analysis.isPreparingTimelineAnalysis);
    EXPECT_TRUE(model.isBusy());
    EXPECT_EQ(model.operationText.get(), TimelineAnalysisEditing::preparingText);
    EXPECT_EQ(model.progress.get(), 0.0);
    const auto job = model.jobRegistry().job(TimelineAnalysisEditing::jobSlot);
    ASSERT_TRUE(job);
    // A second command meanwhile stops at its busy guard; the preparation goes on.
    command();
    // The same id shows that the running job was not replaced by a new one.
    EXPECT_EQ(model.jobRegistry().job(TimelineAnalysisEditing::jobSlot)->id, job->id);

    ASSERT_TRUE(waitUntil([&] { return !analysis.isPreparingTimelineAnalysis; }));
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(model.alert->has_value());
    ASSERT_TRUE(analysis.timelineAnalysisURL());
    const QString copy = *analysis.timelineAnalysisURL();
    EXPECT_TRUE(QFileInfo(copy).fileName().startsWith(QStringLiteral("base-analysis-")));
    EXPECT_EQ(QFileInfo(copy).path(), QDir(model.videoAudioCacheDirectory()).path());
    EXPECT_EQ(analysis.timelineAnalysisPlan(), edited());
    EXPECT_TRUE(analysis.timelineAnalysisProof());
    EXPECT_EQ(analysis.trackingVideoURL(), copy);
    EXPECT_TRUE(model.checkInvariants().isEmpty())
        << model.checkInvariants().join(u"; ").toStdString();

    // The copy fits: the command runs at once.
    settle();
    command();
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(analysis.isPreparingTimelineAnalysis);

    // A new name is no new media: the copy stays and follows the name.
    const QUuid first = model.baseTimeline.get()->spans.front().id;
    // The plan is compared with the whole track, name included, so the rename has to update the
    // stored plan as well as the track.
    model.baseTrack().renameBaseSpan(first, QStringLiteral("Начало"));
    EXPECT_EQ(analysis.timelineAnalysisPlan(), model.baseTimeline.get());
    settle();
    command();
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(analysis.trackingVideoURL(), copy);

    // A touched source makes the next command prepare again.
    touch(source);
    command();
    EXPECT_EQ(runs, 3);
    EXPECT_TRUE(analysis.isPreparingTimelineAnalysis);
    // The outdated copy is dropped as soon as the new preparation starts, not when it ends.
    expectNoCopy();
    ASSERT_TRUE(waitUntil([&] { return !analysis.isPreparingTimelineAnalysis; }));
    EXPECT_EQ(runs, 4);
    EXPECT_NE(analysis.timelineAnalysisURL(), copy);
    EXPECT_TRUE(QFileInfo::exists(copy)); // left in the work folder until the editor closes

    // A refreshed identity drops a copy whose source changed since.
    touch(source);
    // No command is needed here: the refresh alone compares the copy with its source.
    model.sourceIdentityRefreshed();
    expectNoCopy();
}

TEST_F(TimelineAnalysisEditingTest, ARenameCarriesOnlyTheCopyOfTheTrackItRenames) {
    edit(edited());
    command();
    ASSERT_TRUE(waitUntil([&] { return !analysis.isPreparingTimelineAnalysis; }));
    ASSERT_EQ(runs, 1);
    const QString copy = *analysis.timelineAnalysisURL();
    const QUuid first = model.baseTimeline.get()->spans.front().id;

    // Renamed, then named as before by undo: a name is no media, the copy serves both.
    settle();
    model.baseTrack().renameBaseSpan(first, QStringLiteral("Начало"));
    settle();
    model.undo();
    EXPECT_EQ(model.baseTimeline.get(), edited());
    settle();
    command();
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(analysis.isPreparingTimelineAnalysis);
    EXPECT_EQ(analysis.trackingVideoURL(), copy);

    // A track the copy was not made for: renaming one of its parts adopts no copy.
    edit(test::timeline(length, {test::sourceSpan(1, 0, 1), test::sourceSpan(2, 2, length)}));
    // `first` was read from the earlier track but still fits, as both tracks give their first span
    // the id made from 1.
    model.baseTrack().renameBaseSpan(first, QStringLiteral("Начало"));
    EXPECT_EQ(model.baseTimeline.get()->spans.front().name, QStringLiteral("Начало"));
    // The copy leaves out 1–3 s, this track only 1–2 s. Taking over the plan on a rename would
    // pass off the wrong media as fitting.
    EXPECT_NE(analysis.timelineAnalysisPlan(), model.baseTimeline.get());
    EXPECT_FALSE(analysis.trackingVideoURL());
    settle();
    command();
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(analysis.isPreparingTimelineAnalysis);
    ASSERT_TRUE(waitUntil([&] { return !analysis.isPreparingTimelineAnalysis; }));
    EXPECT_EQ(runs, 3);
    ASSERT_TRUE(analysis.timelineAnalysisURL());
    EXPECT_NE(*analysis.timelineAnalysisURL(), copy);
}

// Stores the track directly and not through `edit()`, which would first wait for the model to be
// idle and so let the preparation finish.
TEST_F(TimelineAnalysisEditingTest, APreparationOverTakenByAnEditStoresAndRunsNothing) {
    edit(edited());
    command();
    ASSERT_TRUE(analysis.isPreparingTimelineAnalysis);
    // Changed while the copy is written, without a new request.
    model.storeBaseTimeline(test::timeline(length, {test::sourceSpan(1, 0, 2)}));
    ASSERT_TRUE(waitUntil([&] { return !analysis.isPreparingTimelineAnalysis; }));
    EXPECT_EQ(runs, 0);
    expectNoCopy();
    EXPECT_FALSE(model.alert->has_value());
    EXPECT_FALSE(analysis.trackingVideoURL());
}

TEST_F(TimelineAnalysisEditingTest, CancellingIsSilentAndTheNextCommandStartsAfresh) {
    edit(edited());
    command();
    ASSERT_TRUE(analysis.isPreparingTimelineAnalysis);
    analysis.cancelTimelineAnalysis();
    EXPECT_FALSE(analysis.isPreparingTimelineAnalysis);
    EXPECT_EQ(model.operationText.get(), TimelineAnalysisEditing::preparingText);
    // Cancelling lowers the flag at once, while the job still occupies its slot and the operation
    // text stays. Waiting for the slot, not the flag, lets the next command past its busy guard.
    ASSERT_TRUE(waitUntil(
        [&] { return !model.jobRegistry().isRunning(TimelineAnalysisEditing::jobSlot); }));
    EXPECT_EQ(runs, 0);
    expectNoCopy();
    EXPECT_FALSE(model.alert->has_value());

    command();
    EXPECT_TRUE(analysis.isPreparingTimelineAnalysis);
    ASSERT_TRUE(waitUntil([&] { return !analysis.isPreparingTimelineAnalysis; }));
    EXPECT_EQ(runs, 1);
}

TEST_F(TimelineAnalysisEditingTest, AnUnreadableInsertedFileShowsTheAlertAndStartsNothing) {
    // Nothing is ever written at this path. The failure shows within the command's own call, so
    // the checks below need no wait.
    const BaseTimelineSource missing{folder.filePath(QStringLiteral("нет.png")),
                                     BaseTimelineSource::maximumDuration, true};
    edit(test::timeline(length, {test::sourceSpan(1, 0, 1), test::mediaSpan(2, 0, 1, missing)}));
    command();
    EXPECT_EQ(runs, 0);
    EXPECT_FALSE(analysis.isPreparingTimelineAnalysis);
    EXPECT_FALSE(model.jobRegistry().isRunning(TimelineAnalysisEditing::jobSlot));
    ASSERT_TRUE(model.alert->has_value());
    EXPECT_EQ(model.alert.get()->title, TimelineAnalysisEditing::failureTitle);
    EXPECT_FALSE(model.alert.get()->message.isEmpty());
    expectNoCopy();
}

TEST_F(TimelineAnalysisEditingTest, ClosingTheVideoDropsTheCopy) {
    // `edit()` marks the project as changed, so closing asks about it; the answer is given here in
    // place of a dialog.
    model.dialogs.askDiscardChanges = [] { return DiscardChangesAnswer::discard; };
    edit(edited());
    command();
    ASSERT_TRUE(waitUntil([&] { return !analysis.isPreparingTimelineAnalysis; }));
    ASSERT_TRUE(analysis.timelineAnalysisURL());
    settle();
    model.closeVideo();
    // Makes sure the video really closed; otherwise the checks after it would say nothing about
    // closing.
    ASSERT_FALSE(model.sourceURL->has_value());
    expectNoCopy();
    EXPECT_FALSE(analysis.isPreparingTimelineAnalysis);
}

} // namespace
} // namespace morvane
