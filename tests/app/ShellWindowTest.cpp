#include "SpeechRuntimeStandIn.h"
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
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>

namespace morvane {
namespace {

using test::VirtualScreen;

// The real program on a virtual screen, driven like a user with xdotool. It runs with the home
// folder `home` (settings, recent files, temporary files), which the programs of one test share.
class EditorProgram {
public:
    EditorProgram(const VirtualScreen& screen, const QString& home, const QStringList& arguments,
                  const QString& workingFolder = {})
        : screen(screen) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", screen.display());
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("HOME", home);
        environment.insert("XDG_CONFIG_HOME", home + "/.config");
        environment.insert("XDG_DATA_HOME", home + "/.local/share");
        environment.insert("XDG_CACHE_HOME", home + "/.cache");
        QDir(home).mkpath("tmp");
        environment.insert("TMPDIR", home + "/tmp");
        // A speech runtime is found at launch, so no set-up window comes up by itself.
        test::installSpeechRuntimeStandIn(home + "/.local/share");
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        if (!workingFolder.isEmpty())
            process.setWorkingDirectory(workingFolder);
        process.start(QCoreApplication::applicationDirPath() + "/morvane", arguments);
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
                return !window.isEmpty() || process.state() == QProcess::NotRunning;
            },
            60000);
        if (!window.isEmpty())
            screen.xdotool({"windowfocus", "--sync", window});
        return window;
    }
    void keys(const QStringList& keys) {
        screen.xdotool(QStringList{"key", "--clearmodifiers", "--delay", "60"} + keys);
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

// The screen once it shows something else than `before` (any picture when `before` is null)
// and has stopped changing; null when that does not happen in time. `region` limits both
// comparisons to a part of the screen.
QImage settledChange(const VirtualScreen& screen, const QString& file, const QImage& before = {},
                     const QRect& region = {}) {
    const auto part = [&](const QImage& image) {
        return region.isNull() ? image : image.copy(region);
    };
    QImage previous;
    QImage settled;
    test::waitUntil(
        [&] {
            QThread::msleep(250);
            const QImage shot = screen.screenshot(file);
            const bool changed = before.isNull() || part(shot) != part(before);
            const bool still = !previous.isNull() && shot == previous;
            previous = shot;
            if (changed && still)
                settled = shot;
            return !settled.isNull();
        },
        90000);
    return settled;
}

// The start screen of the program run without a file (null when it does not show, with the
// program's exit code and output in the log), to tell when a later run has opened its file.
QImage startScreenShot(const VirtualScreen& screen, const QString& home, const QString& file) {
    EditorProgram start(screen, home, {});
    if (!start.started())
        return {};
    if (!start.focus("^Тромбалка$").isEmpty())
        return settledChange(screen, file);
    std::fprintf(stderr, "the program without a file showed no window (exit code %d):\n%s\n",
                 start.process.exitCode(), start.process.readAll().constData());
    return {};
}

// A virtual screen, a home for the programs and a folder for the user's files.
class ShellWindow : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool", "import"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << "Xvfb, xdotool and ImageMagick are installed by scripts/setup";
        ASSERT_FALSE(screen.display().isEmpty());
    }

    VirtualScreen screen;
    QTemporaryDir home;
    QTemporaryDir documents;
};

TEST_F(ShellWindow, OpenMarkAddSaveAndReopenFromTheRecentList) {
    const QString video = documents.filePath("interview.mp4");
    ASSERT_TRUE(QFile::copy(test::MediaFixtures::standard(), video));
    const QString project = documents.filePath("interview.morvane");
    const QString shots = screenshotFolder();

    const QImage startScreen = startScreenShot(screen, home.path(), shots + "/start-screen.png");
    ASSERT_FALSE(startScreen.isNull());

    {
        EditorProgram editor(screen, home.path(), {video});
        ASSERT_TRUE(editor.started());
        ASSERT_FALSE(editor.focus("^Тромбалка$").isEmpty());
        // The editor layout replaces the start screen once the video is open.
        QImage shown = settledChange(screen, shots + "/editor.png", startScreen);
        ASSERT_FALSE(shown.isNull());
        // Ten frames on, IN; ten more, OUT; add the fragment and save. Frame steps complete
        // after the key, so each waits until the picture has moved; the other keys act at once.
        const QStringList tenFrames(10, QStringLiteral("Right"));
        for (const QString& mark : {QStringLiteral("i"), QStringLiteral("o")}) {
            editor.keys(tenFrames);
            shown = settledChange(screen, shots + "/editing.png", shown);
            ASSERT_FALSE(shown.isNull());
            editor.keys({mark});
        }
        editor.keys({"ctrl+d"});
        shown = settledChange(screen, shots + "/fragment-added.png", shown);
        editor.keys({"ctrl+s"});
        ASSERT_FALSE(editor.focus("Сохранить проект").isEmpty());
        EXPECT_FALSE(settledChange(screen, shots + "/save-panel.png", shown).isNull());
        editor.keys({"ctrl+a"});
        screen.xdotool({"type", "--delay", "20", project});
        editor.keys({"Return"});
        ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(project); }, 60000));

        QFile file(project);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QJsonObject saved = QJsonDocument::fromJson(file.readAll()).object();
        EXPECT_NEAR(saved.value("inPoint").toDouble(), 10.0 / 30, 0.5 / 30);
        EXPECT_NEAR(saved.value("outPoint").toDouble(), 20.0 / 30, 0.5 / 30);
        EXPECT_EQ(saved.value("segments").toArray().size(), 1);

        // The About window first: the settings window, placed at the corner of a screen
        // without a window manager, would cover the menu bar.
        editor.focus("^Тромбалка$");
        const QImage editing = settledChange(screen, shots + "/editor-saved.png");
        screen.xdotool({"mousemove", "209", "8", "click", "1"});
        settledChange(screen, shots + "/help-menu.png", editing);
        editor.keys({"Up", "Return"});
        ASSERT_FALSE(editor.focus("О программе").isEmpty());
        EXPECT_FALSE(settledChange(screen, shots + "/about.png", editing).isNull());
        editor.focus("^Тромбалка$");
        editor.keys({"ctrl+comma"});
        ASSERT_FALSE(editor.focus("Настройки").isEmpty());
        EXPECT_FALSE(settledChange(screen, shots + "/settings.png").isNull());
    }

    {
        EditorProgram again(screen, home.path(), {});
        ASSERT_TRUE(again.started());
        ASSERT_FALSE(again.focus("^Тромбалка$").isEmpty());
        const QImage before = settledChange(screen, shots + "/reopen-before.png");
        ASSERT_FALSE(before.isNull());
        // Файл → Недавние файлы (below the open, join and audio extraction items) → the first
        // entry.
        screen.xdotool({"mousemove", "27", "8", "click", "1"});
        const QImage menu = settledChange(screen, shots + "/file-menu.png", before);
        again.keys({"Down", "Down", "Down", "Down", "Right"});
        settledChange(screen, shots + "/recent-menu.png", menu);
        again.keys({"Return"});
        // The title bar now names the project's video instead of the program.
        EXPECT_FALSE(
            settledChange(screen, shots + "/reopened.png", before, QRect(0, 20, before.width(), 40))
                .isNull());
    }
}

// A video named with a leading dash, double and single quotes: the command line opens it, and
// the project and the export are saved under its own name when Enter takes the proposed names,
// although files named after its quoted part lie beside it.
TEST_F(ShellWindow, QuotedAndDashedNamesAreSavedUnderTheirOwnNames) {
    const QString name = QStringLiteral("-Фильм \"тест\" 'кавычки' 1");
    const QString avi = test::MediaFixtures::make(
        "camera.avi", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=3", "-c:v",
                       "mpeg4", "-g", "25", "-q:v", "5"});
    ASSERT_TRUE(QFile::copy(avi, documents.filePath(name + ".avi")));
    for (const char* decoy : {"тест.avi", "тест.morvane"})
        QFile(documents.filePath(QString::fromUtf8(decoy))).open(QIODevice::WriteOnly);
    const QString shots = screenshotFolder();

    const QImage startScreen = startScreenShot(screen, home.path(), shots + "/quoted-start.png");
    ASSERT_FALSE(startScreen.isNull());
    EditorProgram editor(screen, home.path(), {name + ".avi"}, documents.path());
    ASSERT_TRUE(editor.started());
    ASSERT_FALSE(editor.focus("^Тромбалка$").isEmpty());
    // Opened: the title area names the video.
    QImage shown = settledChange(screen, shots + "/quoted-editor.png", startScreen,
                                 QRect(0, 20, startScreen.width(), 40));
    ASSERT_FALSE(shown.isNull());

    editor.keys({"ctrl+s"});
    ASSERT_FALSE(editor.focus("Сохранить проект").isEmpty());
    EXPECT_FALSE(settledChange(screen, shots + "/quoted-save-panel.png", shown).isNull());
    editor.keys({"Return"});
    const QString project = documents.filePath(name + ".morvane");
    ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(project); }, 60000));

    editor.focus("^Тромбалка$");
    shown = settledChange(screen, shots + "/quoted-saved.png");
    editor.keys({"ctrl+e"});
    ASSERT_FALSE(editor.focus("Экспортировать фрагмент").isEmpty());
    EXPECT_FALSE(settledChange(screen, shots + "/quoted-export-panel.png", shown).isNull());
    editor.keys({"Return"});
    const QDir folder(documents.path());
    QStringList exported;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            exported = folder.entryList({name + "_*.avi"}, QDir::Files);
            return !exported.isEmpty() &&
                   QFileInfo(folder.filePath(exported.constFirst())).size() > 0;
        },
        120000));
    EXPECT_EQ(exported.size(), 1);
    EXPECT_EQ(QFileInfo(documents.filePath("тест.avi")).size(), 0);
    EXPECT_EQ(QFileInfo(documents.filePath("тест.morvane")).size(), 0);
}

// The insertion menu's journey: the rail's "+", the media bubble, "Вставить на основную
// дорожку…", the still picture in the media panel and Return in the sheet put a 3 s part at the
// playhead, which then plays. The screenshots of the menu at the rail and at the cursor and of
// the sheet are kept for review.
TEST_F(ShellWindow, APictureGoesOntoTheMainTrackThroughTheRailMenu) {
    const QString video = documents.filePath("lecture.mp4");
    ASSERT_TRUE(QFile::copy(test::MediaFixtures::standard(), video));
    const QString picture = documents.filePath("slide.png");
    ASSERT_TRUE(QFile::copy(test::MediaFixtures::stillPicture(), picture));
    const QString project = documents.filePath("lecture.morvane");
    const QString shots = screenshotFolder();
    const QImage startScreen = startScreenShot(screen, home.path(), shots + "/insert-start.png");
    ASSERT_FALSE(startScreen.isNull());

    EditorProgram editor(screen, home.path(), {video});
    ASSERT_TRUE(editor.started());
    ASSERT_FALSE(editor.focus("^Тромбалка$").isEmpty());
    QImage shown = settledChange(screen, shots + "/insert-editor.png", startScreen);
    ASSERT_FALSE(shown.isNull());
    // One second in: the playhead where the picture goes.
    editor.keys(QStringList(30, QStringLiteral("Right")));
    shown = settledChange(screen, shots + "/insert-playhead.png", shown);
    ASSERT_FALSE(shown.isNull());

    // The window fills the screen's corner (no window manager): the cursor's "+" at 1 s of the
    // 3 s timeline, the rail's "+" under the first section's button, the media bubble of the
    // menu that opens above it. The cursor's "+" opens the menu above the timeline; a click
    // beside it closes it.
    screen.xdotool({"mousemove", "318", "673", "click", "1"});
    const QImage atCursor = settledChange(screen, shots + "/insert-menu-cursor.png", shown);
    ASSERT_FALSE(atCursor.isNull());
    screen.xdotool({"mousemove", "640", "200", "click", "1"});
    shown = settledChange(screen, shots + "/insert-menu-closed.png", atCursor);
    ASSERT_FALSE(shown.isNull());

    // The rail's "+", the media bubble, the first item.
    screen.xdotool({"mousemove", "910", "138", "click", "1"});
    const QImage atRail = settledChange(screen, shots + "/insert-menu-rail.png", shown);
    ASSERT_FALSE(atRail.isNull());
    screen.xdotool({"mousemove", "806", "90", "click", "1"});
    const QImage mediaMenu = settledChange(screen, shots + "/insert-media-menu.png", atRail);
    ASSERT_FALSE(mediaMenu.isNull());
    editor.keys({"Down", "Return"});
    ASSERT_FALSE(editor.focus("Вставить на основную дорожку").isEmpty());
    editor.keys({"ctrl+a"});
    screen.xdotool({"type", "--delay", "20", picture});
    editor.keys({"Return"});
    ASSERT_FALSE(editor.focus("^Вставить на основную дорожку$").isEmpty());
    const QImage sheet = settledChange(screen, shots + "/insert-sheet.png", mediaMenu);
    ASSERT_FALSE(sheet.isNull());
    editor.keys({"Return"});
    editor.focus("^Тромбалка$");
    shown = settledChange(screen, shots + "/insert-inserted.png", sheet);
    ASSERT_FALSE(shown.isNull());

    // The cursor went on past the new part (at 4 s of 6 s now). A click into the part (2.5 s)
    // and Space play it: the preview shows the picture, then, past its end, the video again.
    const QRect preview(130, 75, 620, 460);
    screen.xdotool({"mousemove", "393", "720", "click", "1"});
    const QImage inPicture = settledChange(screen, shots + "/insert-picture.png", shown, preview);
    ASSERT_FALSE(inPicture.isNull());
    editor.keys({"space"});
    QThread::msleep(2500);
    editor.keys({"space"});
    EXPECT_FALSE(settledChange(screen, shots + "/insert-played.png", inPicture, preview).isNull());

    // The saved track holds the picture for 3 s from the playhead.
    editor.keys({"ctrl+s"});
    ASSERT_FALSE(editor.focus("Сохранить проект").isEmpty());
    editor.keys({"ctrl+a"});
    screen.xdotool({"type", "--delay", "20", project});
    editor.keys({"Return"});
    ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(project); }, 60000));
    QFile file(project);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonArray spans = QJsonDocument::fromJson(file.readAll())
                                 .object()
                                 .value("baseTimeline")
                                 .toObject()
                                 .value("spans")
                                 .toArray();
    ASSERT_EQ(spans.size(), 3);
    const QJsonObject inserted = spans.at(1).toObject();
    EXPECT_EQ(inserted.value("source").toObject().value("path").toString(), picture);
    EXPECT_TRUE(inserted.value("source").toObject().value("isImage").toBool());
    EXPECT_NEAR(inserted.value("sourceEnd").toDouble() - inserted.value("sourceStart").toDouble(),
                3, 1e-6);
    EXPECT_NEAR(spans.at(0).toObject().value("sourceEnd").toDouble(), 1, 0.5 / 30);
}

} // namespace
} // namespace morvane
