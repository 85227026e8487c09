#include "support/VirtualScreen.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QThread>

#include <unistd.h>

namespace morvane::test {
namespace {

QString runOn(const QString& display, const QString& program, const QStringList& arguments) {
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    tool.setProcessEnvironment(environment);
    tool.start(program, arguments);
    tool.waitForFinished(30000);
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

} // namespace

VirtualScreen::VirtualScreen(QSize size) {
    const QString geometry = QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height());
    for (int attempt = 0; attempt < 20 && name.isEmpty(); ++attempt) {
        const int number = 200 + int((getpid() + attempt * 37) % 600);
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
        if (QFileInfo::exists(socket))
            continue;
        server.start(QStringLiteral("Xvfb"),
                     {QStringLiteral(":%1").arg(number), QStringLiteral("-screen"),
                      QStringLiteral("0"), geometry, QStringLiteral("-nolisten"),
                      QStringLiteral("tcp")});
        if (!server.waitForStarted(5000))
            return;
        QElapsedTimer timer;
        timer.start();
        while (!QFileInfo::exists(socket) && timer.elapsed() < 15000 &&
               server.state() == QProcess::Running)
            QThread::msleep(50);
        if (QFileInfo::exists(socket)) {
            name = QStringLiteral(":%1").arg(number);
        } else {
            server.kill();
            server.waitForFinished();
        }
    }
}

VirtualScreen::~VirtualScreen() {
    server.terminate();
    server.waitForFinished(5000);
}

QImage VirtualScreen::screenshot(const QString& file) const {
    runOn(name, QStringLiteral("import"),
          {QStringLiteral("-window"), QStringLiteral("root"), file});
    return QImage(file);
}

QString VirtualScreen::xdotool(const QStringList& arguments) const {
    return runOn(name, QStringLiteral("xdotool"), arguments);
}

} // namespace morvane::test
