/*
 * Checks how the editor's preview looks by photographing it on a virtual X screen. The driving
 * test starts this same executable once per scene, filtered to the other test, with the scene's
 * name and the picture's path in environment variables. That child builds the window, brings the
 * model into the scene and has ImageMagick save the whole screen. The driver then loads the
 * pictures and compares colour shares and the bounds of bright colours. The scene variable also
 * decides which of the two tests runs in a process and which one skips.
 */
#include "PlaybackTestModel.h"

#include "controls/EditorTheme.h"
#include "document/FeatureTable.h"
#include "playback/FullScreenPlaybackView.h"
#include "playback/PreviewArea.h"
#include "playback/TransportControlsView.h"
#include "playback/editing/PlaybackEditing.h"
#include "reframe/VerticalReframe.h"
#include "support/FakeProgram.h"
#include "support/MediaFixtures.h"
#include "support/VirtualScreen.h"
#include "tools/ToolLocator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <unistd.h>

namespace morvane {
namespace {

const char* sceneVariable = "MORVANE_PREVIEW_SCENE";
const char* shotVariable = "MORVANE_PREVIEW_SHOT";

// Eight seconds at 25 fps with a key frame at least every 25 frames. The stacked scene repeats the
// 640 by 360 size and the 8 s length, so change them together.
QString fixture() {
    return test::MediaFixtures::make(
        "preview-scene.mp4",
        {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=8", "-f", "lavfi", "-i",
         "sine=frequency=440:sample_rate=48000:duration=8", "-c:v", "libx264", "-preset",
         "ultrafast", "-pix_fmt", "yuv420p", "-g", "25", "-c:a", "aac"});
}

QString shotFolder() {
    const QString folder =
        QCoreApplication::applicationDirPath() + QStringLiteral("/playback-shots");
    QDir().mkpath(folder);
    return folder;
}

// Share of pixels of a screenshot whose colour is close to `colour`.
double share(const QImage& image, QColor colour) {
    qint64 close = 0;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4) {
            const QColor pixel = image.pixelColor(x, y);
            // The three channel differences are added: (250, 8, 5) against pure red gives 5 + 8 +
            // 5 = 18 and counts, (240, 10, 5) gives 30 and does not.
            if (std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green()) +
                    std::abs(pixel.blue() - colour.blue()) <
                24)
                ++close;
        }
    // The + 1 keeps the divisor above zero for a null image, which gives a share of 0. At 1280 by
    // 800 it divides 320 * 200 samples by 321 * 201, so a full match reads about 0.99.
    return double(close) / double((image.width() / 4 + 1) * (image.height() / 4 + 1));
}

// The bounds of the saturated, bright pixels above the transport bar: the picture of the bars.
QRect brightColourBounds(const QImage& image) {
    QRect bounds;
    for (int y = 0; y < image.height() - 140; y += 2)
        for (int x = 0; x < image.width(); x += 2) {
            const QColor pixel = image.pixelColor(x, y);
            const int high = std::max({pixel.red(), pixel.green(), pixel.blue()});
            const int low = std::min({pixel.red(), pixel.green(), pixel.blue()});
            // Needs one strong and one weak channel: pure red passes, while white and greys fail
            // because their channels lie close together. Without a match the bounds stay null,
            // with width and height 0.
            if (high > 200 && high - low > 150)
                bounds |= QRect(x, y, 1, 1);
        }
    return bounds;
}

// Runs in a child process on the virtual screen: the editor's preview area and transport bar in
// a window, brought into one state, and a screenshot of the whole screen.
TEST(PreviewScene, Show) {
    const QString scene = qEnvironmentVariable(sceneVariable);
    if (scene.isEmpty())
        GTEST_SKIP() << "run by PreviewScreenshots on a virtual screen";
    const QString source = fixture();
    QTemporaryDir folder;
    const MediaTools located = ToolLocator::locateMediaTools();
    auto capture = std::make_shared<test::SnippetCapture>();
    std::function<MediaTools()> tools;
    EditorViewModel::Options options = test::playbackOptions(capture);
    if (scene == QStringLiteral("failure")) {
        test::FakeProgram failing;
        failing.exitCode = 1;
        failing.standardError = QStringLiteral("Unknown encoder\n");
        const QString ffmpeg = failing.write(folder.path(), QStringLiteral("ffmpeg"));
        // Only ffmpeg is replaced; the real ffprobe stays. The path is captured by value because
        // this block ends before the model calls the function.
        options.locateTools = [=] { return MediaTools{ffmpeg, located.ffprobe}; };
        options.playerItemForFile = [](const QString& path) {
            return av::PlayerItem::forFile(path + QStringLiteral(".refused"));
        };
    }
    EditorViewModel model(std::move(options));

    // Declared after the model, so the window and the views it owns are destroyed before the model
    // they show.
    QWidget window;
    window.resize(1100, 720);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, EditorTheme::background());
    window.setPalette(palette);
    auto* pages = new QStackedWidget(&window);
    auto* windowLayout = new QVBoxLayout(&window);
    // The margins belong to the editor page alone, so the full-screen page can reach the edges of
    // the window.
    windowLayout->setContentsMargins(0, 0, 0, 0);
    windowLayout->addWidget(pages);
    auto* editorPage = new QWidget(pages);
    auto* editorLayout = new QVBoxLayout(editorPage);
    editorLayout->setContentsMargins(12, 12, 12, 8);
    auto* preview =
        new PreviewArea(model, model.componentRegistry().get<VideoAudioEditing>(), editorPage);
    editorLayout->addWidget(preview, 1);
    editorLayout->addWidget(new TransportControlsView(
        model, model.componentRegistry().get<PrimaryWaveformEditing>(), editorPage));
    auto* fullScreen = new FullScreenPlaybackView(model, pages);
    pages->addWidget(editorPage);
    pages->addWidget(fullScreen);
    window.show();

    model.openVideo(source);
    // A failed preview ends the wait too, since the failure scene may never get a current item.
    ASSERT_TRUE(test::waitUntil([&] {
        return !model.isLoadingVideo && !model.playback().isPreparingPreview &&
               (model.playback().previewFailed || model.player().currentItem());
    }));
    ASSERT_TRUE(test::settled(model));
    if (scene == QStringLiteral("playing") || scene == QStringLiteral("fullscreen")) {
        if (scene == QStringLiteral("fullscreen")) {
            model.playback().toggleFullScreenPlayback();
            ASSERT_TRUE(model.playback().isFullScreenPlayback.get());
            fullScreen->setPreview(preview);
            pages->setCurrentWidget(fullScreen);
            window.showFullScreen();
            // Xvfb has no window manager to grow the window: do it here.
            window.setGeometry(window.screen()->geometry());
        }
        model.playback().togglePlaybackFromCursor();
        // Playback is left running, so the screenshot catches a moving preview somewhere after 1.5
        // s.
        ASSERT_TRUE(test::waitUntil([&] { return model.currentTime > 1.5; }));
    } else if (scene == QStringLiteral("stacked")) {
        // The selection's plan shows the two halves of the frame stacked in a 9:16 picture.
        model.storeSelectionValue(FeatureTable::entry<VerticalReframe>(),
                                  VerticalReframe::stacked(0, 8, 640, 360, 720));
        model.playback().seek(2);
        ASSERT_TRUE(test::settled(model));
    } else if (scene == QStringLiteral("paused")) {
        // Plays past 1.2 s and toggles again, so the pause comes from real playback and its exact
        // time varies between runs.
        model.playback().togglePlaybackFromCursor();
        ASSERT_TRUE(test::waitUntil([&] { return model.currentTime > 1.2; }));
        model.playback().togglePlaybackFromCursor();
        ASSERT_TRUE(test::settled(model));
    } else {
        ASSERT_TRUE(model.playback().previewFailed.get());
    }
    // Gives the widgets time to paint the state just reached before the screen is grabbed.
    test::runEventsFor(800);

    QProcess import;
    import.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                            qEnvironmentVariable(shotVariable)});
    // Events keep running while the screenshot is taken, which a blocking wait on the process
    // would stop. Its exit code is not checked here: the driver notices a missing picture.
    ASSERT_TRUE(test::waitUntil([&] { return import.state() == QProcess::NotRunning; }, 60000));
    model.playback().pauseTransport();
}

using test::VirtualScreen;

TEST(PreviewScreenshots, PlayingPausedFailureAndFullScreen) {
    // A process with a scene set is a child and must not start children of its own.
    if (!qEnvironmentVariable(sceneVariable).isEmpty())
        GTEST_SKIP();
    if (QStandardPaths::findExecutable("Xvfb").isEmpty() ||
        QStandardPaths::findExecutable("import").isEmpty())
        GTEST_SKIP() << "Xvfb and ImageMagick are installed by scripts/setup";
    // The path is dropped: the call has the clip made before a child asks for it under the same
    // name.
    fixture();
    VirtualScreen screen(QSize(1280, 800));
    ASSERT_FALSE(screen.display().isEmpty());
    std::map<QString, QImage> shots;
    for (const QString scene : {"playing", "paused", "failure", "fullscreen", "stacked"}) {
        const QString shot = shotFolder() + u'/' + scene + QStringLiteral(".png");
        // The folder outlives a run, so an old picture could otherwise pass for one that this
        // child did not take.
        QFile::remove(shot);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The child inherits the rest of the environment; these two settings put its window on the
        // virtual screen, whatever platform the driver uses.
        environment.insert("DISPLAY", screen.display());
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert(sceneVariable, scene);
        environment.insert(shotVariable, shot);
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=PreviewScene.Show")});
        ASSERT_TRUE(child.waitForFinished(180000));
        EXPECT_EQ(child.exitCode(), 0) << scene.toStdString() << "\n"
                                       << child.readAllStandardOutput().toStdString();
        shots[scene] = QImage(shot);
        // A child that skips its scene still exits with 0; the missing picture is what reveals it.
        ASSERT_FALSE(shots[scene].isNull()) << scene.toStdString();
    }
    // testsrc2's colour bars fill the playing preview; the failure panel covers it with black.
    EXPECT_GT(share(shots["playing"], QColor(255, 0, 0)) +
                  share(shots["playing"], QColor(0, 0, 255)),
              0.03);
    EXPECT_GT(share(shots["paused"], QColor(255, 0, 0)) + share(shots["paused"], QColor(0, 0, 255)),
              0.03);
    EXPECT_LT(share(shots["failure"], QColor(255, 0, 0)), 0.005);
    // Two halves: the bars of the left half above those of the right half, in a portrait
    // picture; the paused frame shows them side by side in a landscape one.
    const QRect stacked = brightColourBounds(shots["stacked"]);
    const QRect whole = brightColourBounds(shots["paused"]);
    // A 9:16 picture is about 1.78 times as high as wide, so 1.5 leaves room for bars that stop
    // short of its edges. Null bounds fail as well, because 0 > 0 is false.
    EXPECT_GT(stacked.height(), stacked.width() * 3 / 2);
    EXPECT_GT(whole.width(), whole.height());
    // Red and blue are checked apart here, so plenty of one cannot hide the loss of the other.
    EXPECT_GT(share(shots["stacked"], QColor(255, 0, 0)), 0.005);
    EXPECT_GT(share(shots["stacked"], QColor(0, 0, 255)), 0.005);
    // Full screen: no window background around the preview, the picture fills more of the screen.
    EXPECT_LT(share(shots["fullscreen"], EditorTheme::background()),
              share(shots["playing"], EditorTheme::background()));
}

} // namespace
} // namespace morvane
