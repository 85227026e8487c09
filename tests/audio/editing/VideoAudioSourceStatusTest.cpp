#include "audio/editing/VideoAudioEditing.h"
#include "document/FeatureTable.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "export/editing/ExportEditing.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"
#include "tools/ToolLocator.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace morvane {
namespace {

using test::waitUntil;

// Which added-audio files are missing, looked for again whenever the selection is loaded (undo,
// redo, an opened project) even with the same paths, on a real editor over the standard 3 s
// fixture. The editor has no ffmpeg after the open, so no preview preparation runs: what is
// found comes from the status check alone.
class VideoAudioSourceStatusTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(QFile::copy(test::MediaFixtures::standard(), video));
        QFile file(music);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        model.dialogs.askDiscardChanges = [] { return DiscardChangesAnswer::discard; };
        model.dialogs.chooseSaveFile = [this](const QString&, const QString&) {
            return std::optional(project);
        };
        model.openVideo(video);
        settle();
        // ffmpeg goes missing after the open.
        withoutFfmpeg = true;
        model.refreshTools();
        ASSERT_FALSE(model.tools->ffmpeg);

        VideoAudioClip clip;
        clip.id = QUuid::createUuid();
        clip.name = QStringLiteral("Музыка");
        clip.sourcePath = music;
        clip.sourceDuration = 2;
        clip.start = 0.5;
        clip.end = 1.5;
        model.storeSelectionValue(FeatureTable::entry<VideoAudioClip>(),
                                  CowVector<VideoAudioClip>({clip}));
        ASSERT_TRUE(audio().missingVideoAudioPaths().empty());
    }

    void settle() {
        ASSERT_TRUE(waitUntil([&] {
            return !model.loadJob() && !model.isLoadingVideo && !model.isAnalyzingKeyframes &&
                   !model.isBusy();
        }));
    }

    VideoAudioEditing& audio() { return model.componentRegistry().get<VideoAudioEditing>(); }
    bool reportsMissing() {
        return audio().missingVideoAudioPaths() == std::set<QString>{music} &&
               model.exporting().videoAudioExportIssue() ==
                   QStringLiteral("Файл «Музыка» не найден. Укажите его заново в разделе «Аудио».");
    }

    QTemporaryDir folder;
    const QString video = folder.filePath(QStringLiteral("talk.mp4"));
    const QString music = folder.filePath(QStringLiteral("Музыка.wav"));
    const QString project = folder.filePath(QStringLiteral("talk.morvane"));
    bool withoutFfmpeg = false;
    EditorViewModel model{test::editorOptions([this] {
        MediaTools found = ToolLocator::locateMediaTools();
        if (withoutFfmpeg)
            found.ffmpeg.reset();
        return found;
    })};
};

TEST_F(VideoAudioSourceStatusTest, UndoRedoAndOpenLookForTheFilesAgain) {
    // A step that keeps the clip, and the project saved with it.
    model.updateIn(0.2);
    ASSERT_EQ(model.undoCount(), 1u);
    model.saveProject(false);
    settle();
    ASSERT_TRUE(QFile::exists(project));

    ASSERT_TRUE(QFile::remove(music));
    EXPECT_FALSE(reportsMissing()) << "nothing has looked yet";
    model.undo();
    EXPECT_TRUE(reportsMissing()) << "after undo";
    {
        QFile file(music);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    model.redo();
    EXPECT_TRUE(audio().missingVideoAudioPaths().empty()) << "back after redo";
    EXPECT_EQ(model.exporting().videoAudioExportIssue(), std::nullopt);

    ASSERT_TRUE(QFile::remove(music));
    model.openVideo(project);
    settle();
    ASSERT_EQ(model.selectionValue(FeatureTable::entry<VideoAudioClip>()).size(), 1u);
    EXPECT_TRUE(reportsMissing()) << "after open";
}

} // namespace
} // namespace morvane
