/*
 * Checks from end to end that a saved project with a tilted zoom opens, plays and pauses on the
 * zoomed picture. The journey test writes the project file and runs the scene test in a child
 * process, passing the path in an environment variable. That variable also decides which test
 * works and which one skips. The scene compares the player's paused image with a reference it
 * renders itself from the source frame.
 */
#include "ProjectJourney.h"

#include "document/ClipSegment.h"
#include "document/EditorProject.h"
#include "document/FeatureTable.h"
#include "document/ProjectFile.h"
#include "platform/av/ImageGenerator.h"
#include "playback/editing/PlaybackEditing.h"
#include "support/ImageComparison.h"
#include "support/MediaFixtures.h"
#include "zoom/render/AutoZoomLayer.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace morvane {
namespace {

// Holds the project's path in the child process. When it is empty the scene skips; when it is set
// the journey skips, so a child cannot start another child.
const char* projectVariable = "MORVANE_ZOOM_JOURNEY_PROJECT";

// 8 s of testsrc2 at 25 frames a second with a 440 Hz tone.
QString fixture() {
    return test::MediaFixtures::make(
        "zoom-journey.mp4",
        {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=8", "-f", "lavfi", "-i",
         "sine=frequency=440:sample_rate=48000:duration=8", "-c:v", "libx264", "-preset",
         "ultrafast", "-pix_fmt", "yuv420p", "-g", "25", "-c:a", "aac"});
}

// A project over the whole fixture whose fragment (and live selection) holds a 2× zoom of
// [1, 7) tilted by 10° about its vertical axis, fully in over [1.35, 6.55).
EditorProject zoomProject(const QString& source) {
    VideoAutoZoom zoom;
    zoom.start = 1;
    zoom.end = 7;
    zoom.centerX = 0.6;
    zoom.centerY = 0.4;
    VideoAutoZoomTilt tilt;
    tilt.setAxes(10, 0);
    zoom.tilt = tilt;
    EditorProject project;
    project.sourcePath = source;
    project.outPoint = 8;
    ClipSegment fragment;
    fragment.name = QStringLiteral("Наезд");
    fragment.end = 8;
    fragment.autoZooms = {zoom};
    project.segments = {fragment};
    project.autoZooms = CowVector<VideoAutoZoom>{zoom};
    return project;
}

// Runs in a child process on the virtual screen: the editor's preview and transport bar open
// the project, play into the zoom's plateau and pause; the paused picture is the zoom layer's
// image of the source's exact frame at the playhead.
TEST(AutoZoomProjectScene, OpensPlaysAndPauses) {
    const QString path = qEnvironmentVariable(projectVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "run by AutoZoomProjectJourney on a virtual screen";
    auto capture = std::make_shared<test::SnippetCapture>();
    EditorViewModel model(test::playbackOptions(capture));
    const auto window = test::previewWindow(model);

    ASSERT_TRUE(test::openAndSettle(model, path));
    ASSERT_TRUE(test::settled(model));
    ASSERT_FALSE(model.playback().previewFailed.get());
    const auto& zooms = model.selectionValue(FeatureTable::entry<VideoAutoZoom>());
    ASSERT_EQ(zooms.size(), 1u);

    // Starts past 1.35, where the zoom is fully in, so playback never shows the easing at its
    // start.
    model.playback().seek(1.6);
    ASSERT_TRUE(test::settled(model));
    model.playback().togglePlaybackFromCursor();
    ASSERT_TRUE(test::waitUntil([&] { return model.currentTime > 2.5; }));
    model.playback().togglePlaybackFromCursor();
    ASSERT_TRUE(test::settled(model));
    // Lets events that arrive after the pause run. They may start new work, hence the second wait
    // for a settled model.
    test::runEventsFor(500);
    ASSERT_TRUE(test::settled(model));
    const double playhead = model.currentTime;
    ASSERT_GT(playhead, 2.5);
    // The plateau ends at 6.55. A playhead beyond it would be compared during the easing out, so a
    // late pause stops the test here.
    ASSERT_LT(playhead, 6.5);

    const QImage shown = model.player().currentImage();
    ASSERT_FALSE(shown.isNull());
    av::ImageGenerator generator(fixture());
    // The frame without the zoom, read apart from the player, so the reference does not depend on
    // what the preview did.
    const QImage exact = generator.image(playhead).image;
    EffectFrame frame;
    frame.time = playhead;
    const QImage expected = AutoZoomLayer::make(zooms, std::nullopt)->render(exact, frame);
    // A lower PSNR means a bigger difference. Without this check, a zoom that did nothing would
    // let the next comparison pass on an unzoomed picture.
    EXPECT_LT(test::lumaPsnr(expected, exact), 25) << "the zoom changes the picture";
    // The player's image may differ in size from the source frame, and the comparison needs
    // matching pixels. The 35 dB limit leaves room for scaling losses.
    EXPECT_GE(test::lumaPsnr(shown.scaled(expected.size()), expected), 35) << "at " << playhead;
    shown.save(QCoreApplication::applicationDirPath() + QStringLiteral("/zoom-journey.png"));
    QProcess import;
    import.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                            QCoreApplication::applicationDirPath() +
                                                QStringLiteral("/zoom-journey-screen.png")});
    import.waitForFinished(60000);
}

TEST(AutoZoomProjectJourney, AProjectWithATiltedZoomShowsItPausedAfterPlaying) {
    if (!qEnvironmentVariable(projectVariable).isEmpty())
        GTEST_SKIP();
    if (QStandardPaths::findExecutable("Xvfb").isEmpty())
        GTEST_SKIP() << "Xvfb is installed by scripts/setup";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("наезд.morvane"));
    // The Cyrillic file name also takes a non-ASCII path through the environment variable and the
    // project loader.
    ProjectFile::write(path, QByteArray::fromStdString(zoomProject(fixture()).fileText()));

    const auto [exitCode, output] = test::runOnVirtualScreen(
        projectVariable, path, QStringLiteral("AutoZoomProjectScene.OpensPlaysAndPauses"));
    EXPECT_EQ(exitCode, 0) << output.toStdString();
    // A skipped scene exits with 0 as well, so the exit code alone does not prove that it ran; the
    // summary must count one passed test.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

} // namespace
} // namespace morvane
