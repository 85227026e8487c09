#include "merge/editing/VideoMergeEditing.h"

#include "VideoMergeFixture.h"
#include "editor/EditorActivity.h"
#include "editor/EditorCommandRegistry.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "playback/editing/PlaybackEditing.h"
#include "speech/editing/SpeechRuntimeEditing.h"
#include "support/EventLoop.h"
#include "support/ProcessTestSupport.h"
#include "support/SpeechServicesStandIn.h"
#include "tools/ToolLocator.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace morvane;
using namespace morvane::test;

namespace {

class VideoMergeEditingTest : public ::testing::Test {
protected:
    VideoMergeEditingTest() {
        model = std::make_unique<EditorViewModel>(test::editorOptions());
        // The activity asks the lambda, so a test makes the editor busy by setting `busy`, with no
        // job to start.
        model->activity().add(EditorActivity::Kind::job, QStringLiteral("testJob"),
                              [this] { return busy; });
        model->dialogs.showMessage = [this](const QString& message, const QString&) {
            messages << message;
        };
        speech().services = machine.services();
    }
    ~VideoMergeEditingTest() override {
        machine.release();
        model.reset();
    }

    VideoMergeEditing& merging() { return model->componentRegistry().get<VideoMergeEditing>(); }
    VideoMergeModel& join() { return merging().videoMerge; }
    SpeechRuntimeEditing& speech() {
        return model->componentRegistry().get<SpeechRuntimeEditing>();
    }
    bool idle() {
        return waitUntil([this] { return !join().isWorking(); });
    }

    VideoMergeFiles files;
    // Declared before the model: its services serve the model's jobs to their end.
    SpeechServicesStandIn machine;
    std::unique_ptr<EditorViewModel> model;
    bool busy = false;
    QStringList messages;
};

TEST_F(VideoMergeEditingTest, TheCommandIsOfferedAndRefusedWhileTheEditorIsBusy) {
    const EditorCommand* command = model->commands().find(u"merge");
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->title, QStringLiteral("Склеить разные видео…"));
    EXPECT_EQ(command->keys, QList<QKeySequence>{QKeySequence(QStringLiteral("Ctrl+Shift+M"))});
    EXPECT_TRUE(model->commands().isEnabled(u"merge"));

    busy = true;
    EXPECT_FALSE(model->commands().isEnabled(u"merge"));
    // Called directly, past the command's enabled state, so the refusal has to come from
    // presentVideoMerge itself.
    merging().presentVideoMerge();
    EXPECT_FALSE(merging().showsVideoMerge);

    // Without an open video the window opens with an empty list in the default folder.
    busy = false;
    model->commands().setDefaultOutputFolder(files.folder());
    model->commands().run(u"merge");
    EXPECT_TRUE(merging().showsVideoMerge);
    EXPECT_EQ(join().folder.get(), files.folder());
    EXPECT_FALSE(join().isAnalyzing);
}

TEST_F(VideoMergeEditingTest, PresentingPausesPlaybackAndAddsTheOpenVideo) {
    ASSERT_TRUE(openAndLoad(*model, files.video(QStringLiteral("open.mp4"))));
    model->playback().togglePlaybackFromCursor();
    // Playback starts asynchronously. Without this wait the check below that it is paused could
    // hold although nothing was ever paused.
    ASSERT_TRUE(waitUntil([this] { return model->playback().isPlaying.get(); }, 10000));

    model->commands().run(u"merge");
    EXPECT_FALSE(model->playback().isPlaying);
    EXPECT_TRUE(merging().showsVideoMerge);
    // Read before the test waits for anything: the command itself has started the inspection, with
    // the open video as a batch of one.
    EXPECT_EQ(join().status.get(), QStringLiteral("Проверяю 1 / 1 · open.mp4"));
    ASSERT_TRUE(idle());
    ASSERT_EQ(join().sources->size(), 1u);
    EXPECT_EQ(QFileInfo(join().sources->front().url.toLocalFile()).fileName(),
              QStringLiteral("open.mp4"));
    // The project is untouched by the join window.
    EXPECT_FALSE(model->isProjectDirty);
}

TEST_F(VideoMergeEditingTest, ClosingRefusesDuringAJoinAndOtherwiseClosesTheWindowFirst) {
    join().add({files.video(QStringLiteral("a.mp4")), files.video(QStringLiteral("b.mp4"))});
    ASSERT_TRUE(idle());
    merging().presentVideoMerge();
    machine.detections = {MachineSetupStatus{}};
    speech().presentMachineSetup();
    ASSERT_TRUE(speech().showsMachineSetup);

    join().exportTo(files.folder() + QStringLiteral("/joined.mp4"));
    // The flag is already set when exportTo returns, so the close request below meets a running
    // join.
    ASSERT_TRUE(join().isExporting);
    EXPECT_FALSE(model->requestClose());
    // The refusal is silent: no message is shown and both windows stay.
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(merging().showsVideoMerge);
    EXPECT_TRUE(speech().showsMachineSetup);
    ASSERT_TRUE(idle());

    // The join window goes first, the machine set-up's window next.
    EXPECT_FALSE(model->requestClose());
    EXPECT_FALSE(merging().showsVideoMerge);
    EXPECT_TRUE(speech().showsMachineSetup);
    EXPECT_TRUE(messages.isEmpty());
}

TEST(VideoMergeEditingLife, TearingTheEditorDownDuringAJoinStopsFfmpegAndLeavesNoWorkFolder) {
    VideoMergeFiles files;
    // The script stalls once an argument matches *part-*, which holds the join at a known point
    // for the teardown.
    const QString ffmpeg = files.stalling(QStringLiteral("ffmpeg"), QStringLiteral("*part-*"));
    auto model = std::make_unique<EditorViewModel>(test::editorOptions());
    // The reference is valid only until the model is reset below.
    VideoMergeModel& join = model->componentRegistry().get<VideoMergeEditing>().videoMerge;
    join.locateTools = [ffmpeg] {
        return MediaTools{ffmpeg, ToolLocator::locateMediaTools().ffprobe};
    };
    join.add({files.video(QStringLiteral("a.mp4")), files.video(QStringLiteral("b.mp4"))});
    ASSERT_TRUE(waitUntil([&] { return !join.isWorking(); }));
    join.exportTo(files.folder() + QStringLiteral("/joined.mp4"));
    ASSERT_TRUE(waitUntil([&] { return files.stalledProcess() != 0; }));
    const qint64 pid = files.stalledProcess();
    EXPECT_EQ(files.workFolders().size(), 1);

    // No events are run between this and the checks, so the process must be stopped and the work
    // folder removed by the time the destructor returns.
    model.reset();
    EXPECT_FALSE(isRunning(pid));
    EXPECT_TRUE(files.workFolders().isEmpty());
}

} // namespace
