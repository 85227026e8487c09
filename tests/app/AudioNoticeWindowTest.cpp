#include "ShellTestSupport.h"

#include "app/MainWindow.h"
#include "app/MorvaneApp.h"
#include "audio/editing/VideoAudioEditing.h"
#include "audio/editing/VideoAudioPreviewPreparation.h"
#include "document/FeatureTable.h"
#include "export/editing/ExportEditing.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace morvane {
namespace {

using test::waitUntil;

// A clip whose file goes away while the project is open: the audio preview's status line under
// the picture says so after undo, redo and a new open of the saved project, and the export
// readiness names the clip. Real window offscreen, real ffmpeg preparation.
class AudioNoticeWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(QFile::copy(test::MediaFixtures::standard(), video));
        // 2 s of a 440 Hz tone, stereo 48 kHz.
        ASSERT_TRUE(QFile::copy(test::MediaFixtures::make(
                                    QStringLiteral("notice-440-2s.wav"),
                                    {"-f", "lavfi", "-i",
                                     "aevalsrc=0.3*sin(2*PI*440*t)|0.3*sin(2*PI*440*t):s=48000:d=2",
                                     "-c:a", "pcm_s16le"}),
                                music));
        EditorViewModel& model = app.model();
        model.dialogs.askDiscardChanges = [] { return DiscardChangesAnswer::discard; };
        model.dialogs.chooseSaveFile = [this](const QString&, const QString&) {
            return std::optional(project);
        };
        app.window().resize(1280, 850);
        app.window().show();
    }

    EditorViewModel& model() { return app.model(); }
    VideoAudioEditing& audio() { return model().componentRegistry().get<VideoAudioEditing>(); }

    bool settled() {
        const EditorViewModel& editor = model();
        return !editor.loadJob() && !editor.isLoadingVideo && !editor.isAnalyzingKeyframes &&
               !editor.isBusy() && !editor.isPreparingVideoAudio && editor.mediaInfo->has_value();
    }

    void settle() {
        ASSERT_TRUE(waitUntil([&] { return settled(); }, 60000));
        test::runEventsFor(50);
    }

    // The status line under the picture as the user sees it: none while it is hidden.
    std::optional<QString> shownNotice() {
        auto* line = app.window().findChild<QWidget*>(QStringLiteral("videoAudioNotice"));
        auto* text = app.window().findChild<QLabel*>(QStringLiteral("videoAudioNoticeText"));
        if (!line || !text || !line->isVisible() || !text->isVisible() ||
            !line->rect().contains(text->geometry()) ||
            text->height() < text->heightForWidth(text->width()))
            return std::nullopt;
        return text->text();
    }

    // The clip's file is reported missing on screen and by the export readiness.
    void expectMissingShown(const char* when) {
        SCOPED_TRACE(when);
        const std::optional<QString> notice = shownNotice();
        ASSERT_TRUE(notice.has_value());
        EXPECT_TRUE(notice->contains(QStringLiteral("Музыка.wav"))) << notice->toStdString();
        EXPECT_EQ(model().exporting().videoAudioExportIssue(),
                  QStringLiteral("Файл «Музыка» не найден. Укажите его заново в разделе «Аудио»."));
        EXPECT_FALSE(model().exporting().canExport());
    }

    QTemporaryDir folder;
    const QString video = folder.filePath(QStringLiteral("interview.mp4"));
    const QString music = folder.filePath(QStringLiteral("Музыка.wav"));
    const QString project = folder.filePath(QStringLiteral("interview.morvane"));
    MorvaneApp app{test::makeModel()};
};

TEST_F(AudioNoticeWindowTest, AMovedClipFileIsShownAfterUndoRedoAndOpen) {
    model().openVideo(video);
    settle();
    model().playback().seek(0.5);
    audio().inspectVideoAudio(music, std::nullopt, std::nullopt);
    settle();
    ASSERT_EQ(model().selectionValue(FeatureTable::entry<VideoAudioClip>()).size(), 1u);
    const VideoAudioClip clip = model().selectionValue(FeatureTable::entry<VideoAudioClip>())[0];
    ASSERT_EQ(clip.name, QStringLiteral("Музыка"));
    // Prepared and live: the status line says so, export is ready.
    EXPECT_EQ(shownNotice(), VideoAudioPreviewPreparation::liveNotice);
    EXPECT_EQ(model().exporting().videoAudioExportIssue(), std::nullopt);

    // One more step that leaves the clip as it is (IN moved), and the project saved.
    model().updateIn(0.2);
    settle();
    ASSERT_EQ(model().undoCount(), 2u);
    model().saveProject(false);
    settle();
    ASSERT_TRUE(QFile::exists(project));

    ASSERT_TRUE(QFile::rename(music, music + QStringLiteral(".moved")));
    model().undo();
    settle();
    expectMissingShown("after undo");
    model().redo();
    settle();
    expectMissingShown("after redo");

    model().closeVideo();
    ASSERT_TRUE(waitUntil([&] { return !model().isBusy(); }));
    test::runEventsFor(50);
    EXPECT_EQ(shownNotice(), std::nullopt);
    model().openVideo(project);
    settle();
    ASSERT_EQ(model().selectionValue(FeatureTable::entry<VideoAudioClip>()).size(), 1u);
    expectMissingShown("after open");
    // The window as the user sees it, kept in the build folder for review.
    const QString shots = QCoreApplication::applicationDirPath() + "/screenshots";
    QDir().mkpath(shots);
    EXPECT_TRUE(app.window().grab().save(shots + "/audio-notice-missing-file.png"));

    // The file back in place: the next preparation finds it and the line says it plays live.
    ASSERT_TRUE(QFile::rename(music + QStringLiteral(".moved"), music));
    VideoAudioClip quieter = model().selectionValue(FeatureTable::entry<VideoAudioClip>())[0];
    quieter.gain = 0.5;
    audio().updateVideoAudio(quieter);
    settle();
    EXPECT_EQ(shownNotice(), VideoAudioPreviewPreparation::liveNotice);
    EXPECT_EQ(model().exporting().videoAudioExportIssue(), std::nullopt);
}

} // namespace
} // namespace morvane
