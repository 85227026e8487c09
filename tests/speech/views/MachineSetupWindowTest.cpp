#include "support/EventLoop.h"
#include "support/VirtualScreen.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace morvane;

namespace {

// The real program with a fresh home on a virtual screen: nothing of the speech runtime is
// installed, so the set-up window comes up by itself after launch, checks the computer, and
// its close key closes it. The shots stay in <build>/gallery/ for review.
TEST(MachineSetupWindow, AFreshHomeOpensTheSetUpWindowByItselfAndItCloses) {
    test::VirtualScreen screen;
    ASSERT_FALSE(screen.display().isEmpty());
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", screen.display());
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("HOME", home.path());
    environment.insert("XDG_CONFIG_HOME", home.path() + "/.config");
    environment.insert("XDG_DATA_HOME", home.path() + "/.local/share");
    environment.insert("XDG_CACHE_HOME", home.path() + "/.cache");
    QDir(home.path()).mkpath("tmp");
    environment.insert("TMPDIR", home.path() + "/tmp");
    QProcess editor;
    editor.setProcessEnvironment(environment);
    editor.setProcessChannelMode(QProcess::MergedChannels);
    editor.start(QCoreApplication::applicationDirPath() + "/morvane", {});
    ASSERT_TRUE(editor.waitForStarted(10000));
    const QString gallery = QCoreApplication::applicationDirPath() + "/gallery";
    QDir().mkpath(gallery);

    const auto setUpWindow = [&] {
        return screen.xdotool({"search", "--onlyvisible", "--name", "^Подготовить этот компьютер$"})
            .split('\n')
            .constFirst();
    };
    QString window;
    EXPECT_TRUE(test::waitUntil([&] { return !(window = setUpWindow()).isEmpty(); }, 60000))
        << "the set-up window did not open by itself";
    // The check ends within its probes' time limits; then its state stays.
    QThread::msleep(20000);
    screen.screenshot(gallery + "/machine-setup-xvfb-launch.png");

    if (!window.isEmpty()) {
        screen.xdotool({"windowfocus", "--sync", window});
        screen.xdotool({"key", "--clearmodifiers", "Escape"});
        EXPECT_TRUE(test::waitUntil([&] { return setUpWindow().isEmpty(); }, 20000))
            << "Escape did not close the idle set-up window";
        screen.screenshot(gallery + "/machine-setup-xvfb-closed.png");
    }
    editor.terminate();
    if (!editor.waitForFinished(10000)) {
        editor.kill();
        editor.waitForFinished(5000);
    }
}

} // namespace
