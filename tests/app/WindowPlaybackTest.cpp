#include "SpeechRuntimeStandIn.h"
#include "platform/AppPaths.h"
#include "support/MediaFixtures.h"
#include "support/VirtualScreen.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <unistd.h>

namespace morvane {
namespace {

using test::VirtualScreen;

double changedShare(const QImage& a, const QImage& b) {
    if (a.isNull() || b.isNull() || a.size() != b.size())
        return 0;
    const QImage first = a.convertToFormat(QImage::Format_RGB32);
    const QImage second = b.convertToFormat(QImage::Format_RGB32);
    qint64 changed = 0;
    for (int y = 0; y < first.height(); ++y)
        for (int x = 0; x < first.width(); ++x)
            if (first.pixel(x, y) != second.pixel(x, y))
                ++changed;
    return double(changed) / double(first.width() * first.height());
}

TEST(WindowPlayback, TheWindowShowsTheMovingPictureOfTheFileItOpens) {
    if (QStandardPaths::findExecutable("Xvfb").isEmpty() ||
        QStandardPaths::findExecutable("import").isEmpty())
        GTEST_SKIP() << "Xvfb and ImageMagick are installed by scripts/setup";
    VirtualScreen screen;
    ASSERT_FALSE(screen.display().isEmpty());
    const QString video = test::MediaFixtures::make(
        "window-playback.mp4", {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30:duration=8",
                                "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});

    QProcess editor;
    QTemporaryDir privateTemporary;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A temporary folder of its own, so that no other editor started by a test takes the file.
    environment.insert("TMPDIR", privateTemporary.path());
    environment.insert("DISPLAY", screen.display());
    environment.insert("QT_QPA_PLATFORM", "xcb");
    editor.setProcessEnvironment(environment);
    // A speech runtime is found at launch, so no set-up window comes up by itself.
    test::installSpeechRuntimeStandIn(AppPaths::applicationSupport());
    editor.setProcessChannelMode(QProcess::MergedChannels);
    editor.setStandardOutputFile(QCoreApplication::applicationDirPath() +
                                 "/window-playback-editor.log");
    editor.start(QCoreApplication::applicationDirPath() + "/morvane", {video});
    ASSERT_TRUE(editor.waitForStarted(10000));
    // The editor opens a file paused at its start: Space plays it. A loaded machine may still be
    // opening the file when the key comes (it is then ignored), so Space is pressed again until
    // the picture moves.
    // The shots stay in the build folder for review.
    const QDir folder(QCoreApplication::applicationDirPath() + "/window-playback");
    folder.mkpath(".");
    double changed = 0;
    for (int attempt = 0; attempt < 20 && changed <= 0.01; ++attempt) {
        QThread::msleep(1500);
        const QString window = screen.xdotool({"search", "--onlyvisible", "--name", "^Тромбалка$"});
        if (window.isEmpty())
            continue;
        screen.xdotool({"windowfocus", "--sync", window.split('\n').constFirst()});
        screen.xdotool({"key", "space"});
        QThread::msleep(1000);
        const QImage first = screen.screenshot(folder.filePath("first.png"));
        QThread::msleep(1500);
        const QImage second = screen.screenshot(folder.filePath("second.png"));
        ASSERT_FALSE(first.isNull());
        changed = changedShare(first, second);
    }
    editor.terminate();
    editor.waitForFinished(10000);
    // The picture moves: a good part of the screen changed between the shots.
    EXPECT_GT(changed, 0.01);
}

} // namespace
} // namespace morvane
