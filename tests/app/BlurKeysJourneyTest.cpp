#include "KeysJourney.h"
#include "ShellTestSupport.h"

#include "app/MainWindow.h"
#include "app/MorvaneAppDelegate.h"
#include "blur/editing/VideoBlurEditing.h"
#include "document/EditorProject.h"
#include "document/FeatureTable.h"
#include "document/ProjectFile.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"
#include "support/VirtualScreen.h"
#include "timeline/views/TimelineInputView.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace morvane {
namespace {

using test::waitUntil;
using test::KeysJourney::screenshot;
using test::KeysJourney::xdotool;

const char* projectVariable = "MORVANE_BLUR_KEYS_PROJECT";

// A project over the whole fixture whose fragment (and live selection) holds a strong blur over
// the middle of the picture for [0, 4).
EditorProject blurProject(const QString& source) {
    VideoBlurRegion region;
    region.start = 0;
    region.end = 4;
    region.box = {0.25, 0.25, 0.5, 0.5};
    region.strength = 60;
    region.name = QStringLiteral("Лицо");
    EditorProject project;
    project.sourcePath = source;
    project.outPoint = 6;
    ClipSegment fragment;
    fragment.name = QStringLiteral("Размытие");
    fragment.end = 6;
    fragment.blurRegions = {region};
    project.segments = {fragment};
    project.blurRegions = CowVector<VideoBlurRegion>{region};
    return project;
}

// Runs in a child process on the virtual screen: the program's window with its key monitor
// opens the project, the blur region is selected as its lane selects it, and the keys come
// from the window system: Escape ends editing the box on the preview, Delete on the timeline
// removes the region, Ctrl+Z brings it back.
TEST(BlurKeysScene, EscapeDeleteAndUndo) {
    const QString path = qEnvironmentVariable(projectVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "run by BlurKeysJourney on a virtual screen";
    std::unique_ptr<EditorViewModel> model = test::makeModel();
    MorvaneAppDelegate delegate(model->commands());
    MainWindow window(*model, {[] {}, [] {}, [] {}});
    delegate.applicationDidFinishLaunching();
    delegate.attach(model.get(), nullptr);
    window.resize(1200, 760);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const auto settled = [&] {
        return !model->loadJob() && !model->isLoadingVideo && !model->isAnalyzingKeyframes &&
               !model->isBusy();
    };
    model->openVideo(path);
    ASSERT_TRUE(waitUntil(settled));
    ASSERT_TRUE(model->mediaInfo->has_value());
    model->selectSegment(model->segments.get()[0].id);
    ASSERT_TRUE(waitUntil(settled));

    VideoBlurEditing& blur = model->componentRegistry().get<VideoBlurEditing>();
    const auto regions = [&] {
        return model->selectionValue(FeatureTable::entry<VideoBlurRegion>()).vector();
    };
    ASSERT_EQ(regions().size(), 1u);
    const VideoBlurRegion region = regions()[0];
    // Selected as a bar of the blur lane selects it, the timeline taking the keyboard.
    blur.selectBlurRegion(region.id);
    TimelineInputView::focusTimelineSelection(&window);
    test::runEventsFor(1500);
    ASSERT_TRUE(blur.isEditingBlur);
    ASSERT_EQ(model->activeInspectorKey, InspectorSection::blur);
    screenshot(QStringLiteral("blur-keys-"), QStringLiteral("1-selected"));

    xdotool({"key", "--clearmodifiers", "Escape"});
    ASSERT_TRUE(waitUntil([&] { return !blur.isEditingBlur; }));
    EXPECT_EQ(blur.selectedBlurRegionID(), region.id) << "Escape leaves the selection";
    test::runEventsFor(500);
    screenshot(QStringLiteral("blur-keys-"), QStringLiteral("2-escape"));

    const std::size_t steps = model->undoCount();
    xdotool({"key", "--clearmodifiers", "Delete"});
    ASSERT_TRUE(waitUntil([&] { return regions().empty(); }));
    EXPECT_EQ(model->undoCount(), steps + 1);
    EXPECT_TRUE(model->segments.get()[0].blurRegions.empty()) << "the fragment is synced";
    ASSERT_TRUE(waitUntil(settled));
    test::runEventsFor(1500);
    screenshot(QStringLiteral("blur-keys-"), QStringLiteral("3-deleted"));

    xdotool({"key", "--clearmodifiers", "ctrl+z"});
    ASSERT_TRUE(waitUntil([&] { return regions().size() == 1; }));
    EXPECT_EQ(regions()[0], region);
    ASSERT_TRUE(waitUntil(settled));
    test::runEventsFor(1500);
    screenshot(QStringLiteral("blur-keys-"), QStringLiteral("4-undone"));
}

TEST(BlurKeysJourney, EscapeEndsBoxEditingAndDeleteRemovesTheRegionUntilUndo) {
    if (!qEnvironmentVariable(projectVariable).isEmpty())
        GTEST_SKIP();
    for (const char* tool : {"Xvfb", "xdotool", "import"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            GTEST_SKIP() << "Xvfb, xdotool and ImageMagick are installed by scripts/setup";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("размытие.morvane"));
    ProjectFile::write(
        path, QByteArray::fromStdString(
                  blurProject(test::KeysJourney::video(QStringLiteral("blur-keys-journey.mp4")))
                      .fileText()));

    const auto [exitCode, output] = test::runOnVirtualScreen(
        projectVariable, path, QStringLiteral("BlurKeysScene.EscapeDeleteAndUndo"));
    EXPECT_EQ(exitCode, 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

} // namespace
} // namespace morvane
