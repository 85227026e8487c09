#include "support/EventLoop.h"
#include "support/MediaFixtures.h"
#include "support/VirtualScreen.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace morvane {
namespace {

using test::VirtualScreen;

// The real program on a virtual screen, driven like a user with xdotool.
class EditorProgram {
public:
    EditorProgram(const VirtualScreen& screen, const QString& temporary, const QStringList& files)
        : screen(screen) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", screen.display());
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("TMPDIR", temporary);
        process.setProcessEnvironment(environment);
        process.start(QCoreApplication::applicationDirPath() + "/morvane", files);
    }
    ~EditorProgram() {
        process.terminate();
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    bool started() { return process.waitForStarted(10000); }

    // The first visible window whose title matches, focused; empty when none shows in time.
    QString focus(const QString& title) {
        QString window;
        test::waitUntil(
            [&] {
                window = screen.xdotool({"search", "--onlyvisible", "--name", title})
                             .split('\n')
                             .constFirst();
                return !window.isEmpty();
            },
            60000);
        if (!window.isEmpty())
            screen.xdotool({"windowfocus", "--sync", window});
        return window;
    }
    void key(const QString& keys) {
        screen.xdotool({"key", "--clearmodifiers", keys});
        test::runEventsFor(400);
    }

    QProcess process;

private:
    const VirtualScreen& screen;
};

QString screenshotFolder() {
    const QString folder = QCoreApplication::applicationDirPath() + "/screenshots";
    QDir().mkpath(folder);
    return folder;
}

TEST(ShellWindow, OpenMarkAddSaveAndReopenFromTheRecentList) {
    if (QStandardPaths::findExecutable("Xvfb").isEmpty() ||
        QStandardPaths::findExecutable("xdotool").isEmpty() ||
        QStandardPaths::findExecutable("import").isEmpty())
        GTEST_SKIP() << "Xvfb, xdotool and ImageMagick are installed by scripts/setup";
    VirtualScreen screen;
    ASSERT_FALSE(screen.display().isEmpty());
    QTemporaryDir temporary;
    QTemporaryDir documents;
    const QString video = documents.filePath("interview.mp4");
    ASSERT_TRUE(QFile::copy(test::MediaFixtures::standard(), video));
    const QString project = documents.filePath("interview.morvane");
    const QString shots = screenshotFolder();

    {
        EditorProgram start(screen, temporary.path(), {});
        ASSERT_TRUE(start.started());
        ASSERT_FALSE(start.focus("^Тромбалка$").isEmpty());
        test::runEventsFor(1500);
        EXPECT_FALSE(screen.screenshot(shots + "/start-screen.png").isNull());
    }

    {
        EditorProgram editor(screen, temporary.path(), {video});
        ASSERT_TRUE(editor.started());
        ASSERT_FALSE(editor.focus("^Тромбалка$").isEmpty());
        test::runEventsFor(2500);
        EXPECT_FALSE(screen.screenshot(shots + "/editor.png").isNull());
        // Play, mark IN a moment later, then OUT, add the fragment and save.
        editor.key("space");
        test::runEventsFor(600);
        editor.key("i");
        test::runEventsFor(900);
        editor.key("o");
        editor.key("space");
        editor.key("ctrl+d");
        editor.key("ctrl+s");
        ASSERT_FALSE(editor.focus("Сохранить проект").isEmpty());
        screen.xdotool({"key", "--clearmodifiers", "ctrl+a"});
        screen.xdotool({"type", "--delay", "20", project});
        editor.key("Return");
        ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(project); }, 60000));

        QFile file(project);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QJsonObject saved = QJsonDocument::fromJson(file.readAll()).object();
        EXPECT_GT(saved.value("inPoint").toDouble(), 0.0);
        EXPECT_GT(saved.value("outPoint").toDouble(), saved.value("inPoint").toDouble());
        EXPECT_LT(saved.value("outPoint").toDouble(), 2.9);
        EXPECT_EQ(saved.value("segments").toArray().size(), 1);

        // The About window first: the settings window, placed at the corner of a screen
        // without a window manager, would cover the menu bar.
        editor.focus("^Тромбалка$");
        screen.xdotool({"mousemove", "209", "8", "click", "1"});
        test::runEventsFor(500);
        editor.key("Up");
        editor.key("Return");
        ASSERT_FALSE(editor.focus("О программе").isEmpty());
        test::runEventsFor(800);
        EXPECT_FALSE(screen.screenshot(shots + "/about.png").isNull());
        editor.focus("^Тромбалка$");
        editor.key("ctrl+comma");
        ASSERT_FALSE(editor.focus("Настройки").isEmpty());
        test::runEventsFor(800);
        EXPECT_FALSE(screen.screenshot(shots + "/settings.png").isNull());
    }

    {
        EditorProgram again(screen, temporary.path(), {});
        ASSERT_TRUE(again.started());
        ASSERT_FALSE(again.focus("^Тромбалка$").isEmpty());
        test::runEventsFor(1500);
        const QImage before = screen.screenshot(shots + "/reopen-before.png");
        // Файл → Недавние файлы → the first entry.
        screen.xdotool({"mousemove", "27", "8", "click", "1"});
        test::runEventsFor(500);
        again.key("Down");
        again.key("Down");
        again.key("Right");
        again.key("Return");
        test::runEventsFor(4000);
        const QImage after = screen.screenshot(shots + "/reopened.png");
        ASSERT_FALSE(before.isNull());
        ASSERT_FALSE(after.isNull());
        // The title bar now names the project's video instead of the program.
        EXPECT_NE(before.copy(0, 20, before.width(), 40), after.copy(0, 20, after.width(), 40));
    }
}

} // namespace
} // namespace morvane
