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

const char* projectVariable = "MORVANE_BLUR_KEYS_PROJECT";

// 6 s of testsrc2 at 30 frames a second with a 440 Hz tone.
QString fixture() {
    return test::MediaFixtures::make(
        "blur-keys-journey.mp4",
        {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30:duration=6", "-f", "lavfi", "-i",
         "sine=frequency=440:sample_rate=48000:duration=6", "-c:v", "libx264", "-preset",
         "ultrafast", "-pix_fmt", "yuv420p", "-g", "30", "-c:a", "aac"});
}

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

// Runs xdotool on the display this process shows its windows on.
void xdotool(const QStringList& arguments) {
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    tool.waitForFinished(20000);
}

void screenshot(const QString& name) {
    test::screenshot(QStringLiteral("blur-keys-"), name);
}

// Runs in a child process on the virtual screen: the program's window with its key monitor
// opens the project, the blur region is selected as its lane selects it, and the keys come
// from the window system: Escape ends editing the box on the preview, Delete on the timeline
// removes the region, Ctrl+Z brings it back.
TEST(BlurKeysScene, EscapeDeleteAndUndo) {
    const QString path = qEnvironmentVariable(projectVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "run by BlurKeysJourney on a virtual screen";
    test::ProgramWindow program;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&program.window));
    EditorViewModel* model = program.model.get();
    MainWindow& window = program.window;
    const auto settled = [&] { return program.settled(); };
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
    screenshot(QStringLiteral("1-selected"));

    xdotool({"key", "--clearmodifiers", "Escape"});
    ASSERT_TRUE(waitUntil([&] { return !blur.isEditingBlur; }));
    EXPECT_EQ(blur.selectedBlurRegionID(), region.id) << "Escape leaves the selection";
    test::runEventsFor(500);
    screenshot(QStringLiteral("2-escape"));

    const std::size_t steps = model->undoCount();
    xdotool({"key", "--clearmodifiers", "Delete"});
    ASSERT_TRUE(waitUntil([&] { return regions().empty(); }));
    EXPECT_EQ(model->undoCount(), steps + 1);
    EXPECT_TRUE(model->segments.get()[0].blurRegions.empty()) << "the fragment is synced";
    ASSERT_TRUE(waitUntil(settled));
    test::runEventsFor(1500);
    screenshot(QStringLiteral("3-deleted"));

    xdotool({"key", "--clearmodifiers", "ctrl+z"});
    ASSERT_TRUE(waitUntil([&] { return regions().size() == 1; }));
    EXPECT_EQ(regions()[0], region);
    ASSERT_TRUE(waitUntil(settled));
    test::runEventsFor(1500);
    screenshot(QStringLiteral("4-undone"));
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
    ProjectFile::write(path, QByteArray::fromStdString(blurProject(fixture()).fileText()));

    const auto [exitCode, output] = test::runOnVirtualScreen(
        projectVariable, path, QStringLiteral("BlurKeysScene.EscapeDeleteAndUndo"));
    EXPECT_EQ(exitCode, 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

} // namespace
} // namespace morvane
