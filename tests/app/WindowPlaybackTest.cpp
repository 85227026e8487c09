#include "support/MediaFixtures.h"

#include <QCoreApplication>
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

// A virtual screen of its own for one test.
class VirtualScreen {
public:
    VirtualScreen() {
        for (int attempt = 0; attempt < 20 && name.isEmpty(); ++attempt) {
            const int number = 200 + int((getpid() + attempt * 37) % 600);
            const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
            if (QFileInfo::exists(socket))
                continue;
            server.start(QStringLiteral("Xvfb"), {QStringLiteral(":%1").arg(number), "-screen", "0",
                                                  "1280x900x24", "-nolisten", "tcp"});
            if (!server.waitForStarted(5000))
                return;
            QElapsedTimer timer;
            timer.start();
            while (!QFileInfo::exists(socket) && timer.elapsed() < 15000 &&
                   server.state() == QProcess::Running)
                QThread::msleep(50);
            if (QFileInfo::exists(socket))
                name = QStringLiteral(":%1").arg(number);
            else
                server.kill(), server.waitForFinished();
        }
    }
    ~VirtualScreen() {
        server.terminate();
        server.waitForFinished(5000);
    }
    const QString& display() const { return name; }

    QImage screenshot(const QString& file) const {
        QProcess import;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", name);
        import.setProcessEnvironment(environment);
        import.start("import", {"-window", "root", file});
        import.waitForFinished(30000);
        return QImage(file);
    }

private:
    QProcess server;
    QString name;
};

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
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", screen.display());
    environment.insert("QT_QPA_PLATFORM", "xcb");
    editor.setProcessEnvironment(environment);
    editor.start(QCoreApplication::applicationDirPath() + "/morvane", {video});
    ASSERT_TRUE(editor.waitForStarted(10000));
    QThread::msleep(1500);
    QTemporaryDir folder;
    const QImage first = screen.screenshot(folder.filePath("first.png"));
    QThread::msleep(2000);
    const QImage second = screen.screenshot(folder.filePath("second.png"));
    editor.terminate();
    editor.waitForFinished(10000);

    ASSERT_FALSE(first.isNull());
    // The picture moves: a good part of the screen changed between the shots.
    EXPECT_GT(changedShare(first, second), 0.01);
}

} // namespace
} // namespace morvane
