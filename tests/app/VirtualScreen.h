/*
 * Gives a test a private X display by running Xvfb as a child process, and drives it with command
 * line tools. The display name reaches each tool through its own copied environment, so the test
 * process keeps its DISPLAY unchanged. The name stays empty if no server came up.
 */
#pragma once

#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QThread>

#include <unistd.h>

namespace morvane::test {

// A virtual screen of its own for one test.
class VirtualScreen {
public:
    VirtualScreen() {
        for (int attempt = 0; attempt < 20 && name.isEmpty(); ++attempt) {
            // The process id spreads concurrent test processes over displays 200 to 799. For id
            // 1000 the first try is 600 and the next, 37 further, is 637.
            const int number = 200 + int((getpid() + attempt * 37) % 600);
            const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
            if (QFileInfo::exists(socket))
                continue;
            server.start(QStringLiteral("Xvfb"), {QStringLiteral(":%1").arg(number), "-screen", "0",
                                                  "1280x900x24", "-nolisten", "tcp"});
            // A program that cannot start would fail under any number, so no other is tried.
            if (!server.waitForStarted(5000))
                return;
            QElapsedTimer timer;
            timer.start();
            // A started process does not accept clients yet; its socket marks that. An early exit
            // ends the wait.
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
        // The image is null if the tool wrote no readable file.
        return QImage(file);
    }

private:
    QProcess server;
    QString name;
};

// Runs xdotool on the screen; its standard output.
inline QString xdotool(const VirtualScreen& screen, const QStringList& arguments) {
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", screen.display());
    tool.setProcessEnvironment(environment);
    tool.start("xdotool", arguments);
    tool.waitForFinished(30000);
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

} // namespace morvane::test
