/*
 * Starts a virtual X server as a child process, runs command-line tools against it and reruns
 * single tests of this program on it. The screen's constructor leaves `name` empty unless the
 * server reports a display number, so display() has to be checked before the screen is used.
 * expectSceneToPass first deals with the nested process and with absent tools, then leaves the run
 * to runOnVirtualScreen, whose screen lives as long as the child it starts.
 */
#include "support/VirtualScreen.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace morvane::test {
namespace {

// DISPLAY is changed only in the tool's copy of the environment, so this process keeps its own.
// Only standard output comes back, without surrounding whitespace; the exit code and standard
// error are not part of the result.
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
    // Xvfb picks a free display itself and writes its number to standard output: tests that
    // start screens at the same time never share one. Without -noreset the server resets each
    // time its last client leaves and refuses the clients that come meanwhile: a program started
    // right after another one ended would find no display.
    const QString geometry = QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height());
    server.start(QStringLiteral("Xvfb"),
                 {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                  QStringLiteral("0"), geometry, QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                  QStringLiteral("-noreset")});
    if (!server.waitForStarted(5000))
        return;
    QByteArray output;
    QElapsedTimer timer;
    timer.start();
    // The number may arrive in pieces, and only the newline shows that it is whole: "12" could be
    // the start of "123". The loop also ends when the server exits or 30 seconds have passed.
    while (!output.contains('\n') && timer.elapsed() < 30000 &&
           server.state() == QProcess::Running) {
        server.waitForReadyRead(500);
        output += server.readAllStandardOutput();
    }
    bool valid = false;
    // "99\n" gives 99 and the name ":99"; empty output does not convert, and the name stays empty.
    const int number = output.trimmed().toInt(&valid);
    if (valid)
        name = QStringLiteral(":%1").arg(number);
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

std::pair<int, QString> runOnVirtualScreen(const char* variable, const QString& value,
                                           const QString& filter) {
    // Declared before the child process, so it is destroyed after it: the display outlasts its
    // client.
    VirtualScreen screen(QSize(1280, 800));
    if (screen.display().isEmpty())
        return {-1, QStringLiteral("no virtual screen")};
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", screen.display());
    // An inherited platform such as offscreen would draw nothing on the virtual screen.
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert(variable, value);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=") + filter});
    if (!child.waitForFinished(180000))
        return {-1, QStringLiteral("the child did not finish")};
    return {child.exitCode(), QString::fromUtf8(child.readAll())};
}

void expectSceneToPass(const char* variable, const QString& value, const QString& filter) {
    // Set only in the child: without this check a filter that takes in the calling test would
    // start children without end.
    if (!qEnvironmentVariableIsEmpty(variable))
        GTEST_SKIP();
    for (const char* tool : {"Xvfb", "xdotool", "import"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << "Xvfb, xdotool and ImageMagick are installed by scripts/setup";
    const auto [exitCode, output] = runOnVirtualScreen(variable, value, filter);
    EXPECT_EQ(exitCode, 0) << output.toStdString();
    // The exit code is also 0 when the scene was skipped, so the summary has to count one passed
    // test.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

} // namespace morvane::test
