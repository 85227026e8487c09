/*
 * Covers the preview's fallback for a source the player cannot load: the editor has ffmpeg build a
 * compatible copy and plays that instead. The tests go through a successful build, a missing
 * ffmpeg and an ffmpeg that fails. The refusal is simulated in the model's options, while the
 * media file itself is valid, so probing and building work on real data.
 */
#include "PlaybackTestModel.h"

#include "platform/TemporaryFolder.h"
#include "playback/PreviewArea.h"
#include "playback/editing/PlaybackEditing.h"
#include "support/FakeProgram.h"
#include "support/MediaFixtures.h"
#include "tools/ToolLocator.h"

#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace morvane {
namespace {

using test::waitUntil;

// The engine refuses the source itself (its item fails to load); every other file plays.
EditorViewModel::Options refusingOptions(const QString& source,
                                         std::shared_ptr<test::SnippetCapture> capture,
                                         std::function<MediaTools()> tools = {}) {
    EditorViewModel::Options options = test::playbackOptions(std::move(capture), std::move(tools));
    // The added suffix names a file that does not exist, so the item fails through its ordinary
    // loading path. The lambda holds its own copy of the source path because the options outlive
    // this function.
    options.playerItemForFile = [source](const QString& path) {
        return av::PlayerItem::forFile(path == source ? path + QStringLiteral(".refused") : path);
    };
    return options;
}

QString copyOfStandard(QTemporaryDir& folder) {
    const QString path = folder.filePath(QStringLiteral("refused.mp4"));
    QFile::copy(test::MediaFixtures::standard(), path);
    // The refusal compares paths as text, so the source must be spelled the way the model passes
    // it on: absolute and without redundant parts.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

TEST(CompatibleProxyTest, ARefusedSourcePlaysThroughItsProxyUntilTheDocumentCloses) {
    // Declared before the model, so the folder is removed only after the model and the preview
    // area are gone.
    QTemporaryDir folder;
    const QString source = copyOfStandard(folder);
    auto capture = std::make_shared<test::SnippetCapture>();
    EditorViewModel model{refusingOptions(source, capture)};
    PreviewArea area(model, model.componentRegistry().get<VideoAudioEditing>());
    area.resize(640, 400);
    model.openVideo(source);
    // Either flag ends the wait, but both are expected afterwards: the failure stays set while the
    // proxy is being built.
    ASSERT_TRUE(waitUntil(
        [&] { return model.playback().previewFailed || model.playback().isPreparingPreview; }));
    EXPECT_TRUE(model.playback().previewFailed.get());
    EXPECT_TRUE(model.playback().isPreparingPreview.get());
    area.refresh();
    // The area is never shown, so isVisible() would be false for both panels; isHidden() tells
    // which one was hidden explicitly.
    EXPECT_FALSE(area.progressPanel()->isHidden()); // the progress panel wins over the failure
    EXPECT_TRUE(area.failurePanel()->isHidden());
    EXPECT_EQ(model.operationText.get(), QStringLiteral("Создаю совместимый предпросмотр…"));

    // The end of the build is not enough, as the finished proxy still has to load into the player.
    ASSERT_TRUE(
        waitUntil([&] { return !model.playback().isPreparingPreview && !model.isLoadingVideo; }));
    ASSERT_FALSE(model.alert->has_value()) << model.alert.get()->message.toStdString();
    EXPECT_TRUE(model.playback().isProxyPreview.get());
    EXPECT_FALSE(model.playback().previewFailed.get());
    ASSERT_TRUE(model.playback().previewDirectory().has_value());
    // Kept in a local so that the folder can still be looked up on disk after closeVideo().
    const QString proxyFolder = *model.playback().previewDirectory();
    EXPECT_TRUE(QFileInfo(proxyFolder).fileName().startsWith(QStringLiteral("Morvane-preview-")));
    EXPECT_EQ(QFileInfo(proxyFolder).absolutePath(), TemporaryFolder::path());
    EXPECT_EQ(model.playback().basePlayerVideoURL(), proxyFolder + QStringLiteral("/preview.mp4"));
    EXPECT_EQ(model.sourceURL.get(), source); // exports keep reading the source

    // The proxy plays.
    ASSERT_TRUE(test::settled(model));
    model.playback().togglePlaybackFromCursor();
    ASSERT_TRUE(waitUntil([&] { return model.currentTime > 0.5; }));
    model.playback().pauseTransport();
    area.refresh();
    EXPECT_TRUE(area.failurePanel()->isHidden());
    EXPECT_TRUE(area.progressPanel()->isHidden());

    model.closeVideo();
    // The proxy belongs to the open document, so closing it must delete the whole folder, not just
    // the file.
    EXPECT_FALSE(QFileInfo::exists(proxyFolder));
    EXPECT_FALSE(model.playback().isProxyPreview.get());
}

TEST(CompatibleProxyTest, WithoutFfmpegTheFailurePanelStaysAndItsButtonIsDisabled) {
    QTemporaryDir folder;
    const QString source = copyOfStandard(folder);
    auto capture = std::make_shared<test::SnippetCapture>();
    const MediaTools located = ToolLocator::locateMediaTools();
    EditorViewModel model{refusingOptions(source, capture, [located] {
        // Only ffprobe is handed over, so the source can still be probed but no proxy can be
        // built.
        return MediaTools{std::nullopt, located.ffprobe};
    })};
    PreviewArea area(model, model.componentRegistry().get<VideoAudioEditing>());
    model.openVideo(source);
    ASSERT_TRUE(waitUntil([&] { return model.playback().previewFailed && !model.isLoadingVideo; }));
    area.refresh();
    EXPECT_FALSE(area.failurePanel()->isHidden());
    EXPECT_FALSE(area.previewButton()->isEnabled());
    EXPECT_EQ(area.previewButton()->text(), QStringLiteral("Создать предпросмотр"));
    // With no playable item, the play command must leave the transport stopped.
    model.playback().togglePlaybackFromCursor();
    EXPECT_FALSE(model.playback().isTransportRunning());
}

TEST(CompatibleProxyTest, AFailedBuildAlertsAndLeavesNoFolder) {
    QTemporaryDir folder;
    const QString source = copyOfStandard(folder);
    test::FakeProgram failing;
    failing.standardError = QStringLiteral("Unknown encoder 'libx264'\n");
    failing.exitCode = 1;
    const QString ffmpeg = failing.write(folder.path(), QStringLiteral("ffmpeg"));
    const MediaTools located = ToolLocator::locateMediaTools();
    auto capture = std::make_shared<test::SnippetCapture>();
    EditorViewModel model{refusingOptions(source, capture, [=] {
        return MediaTools{ffmpeg, located.ffprobe};
    })};
    model.openVideo(source);
    ASSERT_TRUE(waitUntil([&] { return model.alert->has_value(); }));
    EXPECT_EQ(model.alert.get()->title, QStringLiteral("Не удалось создать предпросмотр"));
    // Only the beginning is compared, which leaves the rest of the message free to carry details.
    EXPECT_TRUE(
        model.alert.get()->message.startsWith(QStringLiteral("ffmpeg завершился с кодом 1.")));
    EXPECT_FALSE(model.playback().isPreparingPreview.get());
    EXPECT_TRUE(model.playback().previewFailed.get());
    const QStringList arguments = test::FakeProgram::recordedArguments(ffmpeg);
    // Guards last() below, which must not be called on an empty list.
    ASSERT_GE(arguments.size(), 2);
    const QString output = arguments.last();
    EXPECT_TRUE(output.endsWith(QStringLiteral("/preview.mp4")));
    // The folder is derived from the output path ffmpeg was given, as the failed build leaves no
    // proxy to ask for it.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(output).absolutePath()));
    // Both streams are mapped explicitly by index, 0:0 before 0:1, instead of leaving the choice
    // to ffmpeg.
    EXPECT_EQ(arguments.mid(arguments.indexOf("-map"), 4),
              (QStringList{"-map", "0:0", "-map", "0:1"}));
}

} // namespace
} // namespace morvane
