#include "ProjectJourney.h"

#include "document/ClipSegment.h"
#include "document/EditorProject.h"
#include "document/FeatureTable.h"
#include "document/ProjectFile.h"
#include "platform/av/ImageGenerator.h"
#include "playback/editing/PlaybackEditing.h"
#include "support/ImageComparison.h"
#include "support/MediaFixtures.h"
#include "text/render/VideoTextRenderer.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace morvane {
namespace {

const char* projectVariable = "MORVANE_SPEED_JOURNEY_PROJECT";

// 8 s of testsrc2 at 25 frames a second with a 440 Hz tone.
QString fixture() {
    return test::MediaFixtures::make(
        "speed-journey.mp4",
        {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=8", "-f", "lavfi", "-i",
         "sine=frequency=440:sample_rate=48000:duration=8", "-c:v", "libx264", "-preset",
         "ultrafast", "-pix_fmt", "yuv420p", "-g", "25", "-c:a", "aac"});
}

// A project over the whole fixture whose fragment (and live selection) holds a text from 0.5 s
// to 6 s and a double-speed effect from 1 s to 5 s that keeps the text at normal speed.
EditorProject speedProject(const QString& source, VideoTextOverlay& text) {
    text.text = QStringLiteral("Обычная скорость");
    text.start = 0.5;
    text.end = 6;
    VideoSpeedEffect speed;
    speed.start = 1;
    speed.end = 5;
    speed.rate = 2;
    speed.rampIn = 0.5;
    speed.rampOut = 0.5;
    speed.excludedObjectIDs = {text.id};
    EditorProject project;
    project.sourcePath = source;
    project.outPoint = 8;
    ClipSegment fragment;
    fragment.name = QStringLiteral("Ускорение");
    fragment.end = 8;
    fragment.videoTexts = {text};
    fragment.speedEffects = {speed};
    project.segments = {fragment};
    project.videoTexts = CowVector<VideoTextOverlay>{text};
    project.speedEffects = CowVector<VideoSpeedEffect>{speed};
    return project;
}

// Runs in a child process on the virtual screen: the editor's preview and transport bar in a
// window open the project, play the retimed preview past 2 s and pause; the paused picture is
// the source's exact frame at the playhead with the text drawn at its own time over it.
TEST(SpeedProjectScene, OpensPlaysAndPauses) {
    const QString path = qEnvironmentVariable(projectVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "run by SpeedProjectJourney on a virtual screen";
    auto capture = std::make_shared<test::SnippetCapture>();
    EditorViewModel model(test::playbackOptions(capture));
    const auto window = test::previewWindow(model);

    ASSERT_TRUE(test::openAndSettle(model, path));
    // The retimed preview is prepared after the project opened.
    ASSERT_TRUE(test::waitUntil([&] {
        return !model.isPreparingVideoAudio && model.playback().installedSpeedClock().has_value();
    }));
    ASSERT_TRUE(test::settled(model));
    ASSERT_FALSE(model.playback().previewFailed.get());
    const auto& texts = model.selectionValue(FeatureTable::entry<VideoTextOverlay>());
    ASSERT_EQ(texts.size(), 1u);
    ASSERT_EQ(model.selectionValue(FeatureTable::entry<VideoSpeedEffect>()).size(), 1u);
    ASSERT_EQ(model.segments->size(), 1u);
    const QUuid text = texts.front().id;

    model.playback().togglePlaybackFromCursor();
    ASSERT_TRUE(test::waitUntil([&] { return model.currentTime > 2; }));
    model.playback().togglePlaybackFromCursor();
    ASSERT_TRUE(test::settled(model));
    test::runEventsFor(500);
    ASSERT_TRUE(test::settled(model));

    // The retimed preview plays: the playhead stays on the source's axis, the player runs on
    // output time, and the excluded text keeps its own (normal-speed) time inside the effect.
    const std::optional<VideoSpeedClock> clock = model.playback().installedSpeedClock();
    ASSERT_TRUE(clock.has_value());
    const double playhead = model.currentTime;
    EXPECT_GT(playhead, 2);
    EXPECT_LT(playhead, 8);
    EXPECT_NEAR(model.player().currentTime(), clock->outputTime(playhead), 1.0 / 25);
    const double own = model.objectPreviewTime(text);
    EXPECT_LT(own, playhead);
    EXPECT_NEAR(model.objectPreviewSourceTime(text, own), playhead, 1e-6);

    const QImage shown = model.player().currentImage();
    ASSERT_FALSE(shown.isNull());
    av::ImageGenerator generator(fixture());
    const QImage exact =
        VideoTextRenderer::image(generator.image(playhead).image, texts.vector(), own);
    EXPECT_GE(test::lumaPsnr(shown.scaled(exact.size()), exact), 35) << "at " << playhead;
    shown.save(QCoreApplication::applicationDirPath() + QStringLiteral("/speed-journey.png"));
}

TEST(SpeedProjectJourney, AProjectWithASpeedEffectOpensAndPlaysRetimed) {
    if (!qEnvironmentVariable(projectVariable).isEmpty())
        GTEST_SKIP();
    if (QStandardPaths::findExecutable("Xvfb").isEmpty())
        GTEST_SKIP() << "Xvfb is installed by scripts/setup";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    VideoTextOverlay text;
    const QString path = folder.filePath(QStringLiteral("ускорение.morvane"));
    ProjectFile::write(path, QByteArray::fromStdString(speedProject(fixture(), text).fileText()));

    const auto [exitCode, output] = test::runOnVirtualScreen(
        projectVariable, path, QStringLiteral("SpeedProjectScene.OpensPlaysAndPauses"));
    EXPECT_EQ(exitCode, 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

} // namespace
} // namespace morvane
