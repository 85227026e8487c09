/*
 * Checks the editor's shell around one model: menus, recent files, help, quitting, updates, open
 * requests, drops and the pages of the root view. The fixture answers the model's dialogs from its
 * own fields and replaces the transport and cut commands with recording ones, so a test sets an
 * answer or a busy flag, acts through a menu, the delegate or a view, and reads the result back
 * from the model. Loading and page changes finish in the event loop, so the tests wait or run
 * events before they look.
 */
#include "ShellTestSupport.h"

#include "app/ContentView.h"
#include "app/EditorAboutView.h"
#include "app/EditorMenuBar.h"
#include "app/EditorSettingsView.h"
#include "app/EditorShortcutCatalog.h"
#include "app/EmptyStateView.h"
#include "app/MainWindow.h"
#include "app/MorvaneAppDelegate.h"
#include "app/UpdateMenuModel.h"
#include "editor/RecentDocuments.h"
#include "playback/editing/PlaybackEditing.h"
#include "support/AwaitTask.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace morvane {
namespace {

using test::waitUntil;

// Each test gets a new model, folder and set of answers. The dialog callbacks read the fields when
// they are called, so a test may change the answer between two steps.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        model->dialogs.askDiscardChanges = [this] {
            ++questions;
            return answer;
        };
        // An unset path stands for a save panel that the user cancelled.
        model->dialogs.chooseSaveFile = [this](const QString&, const QString&) { return savePath; };
        model->dialogs.showMessage = [this](const QString& message, const QString&) {
            messages.append(message);
        };
    }

    // Returns once the job, the loading flag and the keyframe analysis are all done, so that a
    // test starts from a quiet model. A failed assertion here ends only this helper; the calling
    // test goes on, marked as failed.
    void open(const QString& path) {
        model->openVideo(path);
        ASSERT_TRUE(waitUntil([&] {
            return !model->loadJob() && !model->isLoadingVideo && !model->isAnalyzingKeyframes;
        }));
        ASSERT_TRUE(model->mediaInfo->has_value());
    }

    // QFile::copy does not overwrite, so a file of the same name has to go first. Tests work on
    // copies because they compare paths and file names, and one of them deletes its file.
    QString copyOfStandard(const QString& name) {
        const QString path = folder.filePath(name);
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(test::MediaFixtures::standard(), path));
        return path;
    }

    // Declared before the commands, which take a reference to this model and change its command
    // table while they are constructed.
    std::unique_ptr<EditorViewModel> model = test::makeModel();
    test::RecordingCommands commands{*model};
    QTemporaryDir folder;
    DiscardChangesAnswer answer = DiscardChangesAnswer::cancel;
    std::optional<QString> savePath;
    int questions = 0;
    QStringList messages;
};

// What the menus say: enabled states with and without a source, while busy and with a modal
// editor that keeps undo available.
TEST_F(ShellTest, MenuItemsFollowSourceBusyAndEditorState) {
    MainWindow window(*model, {[] {}, [] {}, [] {}});
    EditorMenuBar& menus = window.menus();
    // Refreshes the menus before each look, so the answer reflects the model as it is now. A
    // missing item fails the test and counts as disabled.
    const auto enabled = [&](const char* name) {
        menus.refresh();
        QAction* action = menus.action(QString::fromLatin1(name));
        EXPECT_NE(action, nullptr) << name;
        return action && action->isEnabled();
    };
    const QStringList sourceItems{"save",          "saveAs",   "playSelection", "playFromCursor",
                                  "setIn",         "setOut",   "resetRange",    "addSegment",
                                  "previousFrame", "nextFrame"};
    for (const QString& name : sourceItems)
        EXPECT_FALSE(enabled(name.toLatin1())) << name.toStdString();
    for (const char* name : {"open", "undo", "redo", "help", "about", "quit", "settings"})
        EXPECT_TRUE(enabled(name)) << name;
    EXPECT_FALSE(enabled("previousKeyframe"));
    // The recording commands tie this item to the full-screen flag, so it stays off here and turns
    // on further down once full-screen playback runs.
    EXPECT_FALSE(enabled("fullScreen"));
    EXPECT_TRUE(menus.recentFilesMenu()->isEnabled());

    open(copyOfStandard("menus.mp4"));
    for (const QString& name : sourceItems)
        EXPECT_TRUE(enabled(name.toLatin1())) << name.toStdString();
    EXPECT_TRUE(enabled("nextKeyframe"));

    // Saving a frame serves as the busy state: editing, playing and opening are off, while
    // stepping by frames remains possible.
    model->storeSavingFrame(true);
    for (const char* name : {"open", "save", "saveAs", "undo", "redo", "playSelection", "setIn",
                             "setOut", "resetRange", "addSegment"})
        EXPECT_FALSE(enabled(name)) << name;
    EXPECT_TRUE(enabled("previousFrame"));
    EXPECT_TRUE(enabled("nextFrame"));
    model->storeSavingFrame(false);

    // One local flag feeds both the activity list, which makes the model busy, and the command
    // table, which names the editor that is open. Undo and redo stay on because of the second;
    // adding a segment is still refused because of the first.
    bool subtitleEditor = true;
    model->activity().add(EditorActivity::Kind::modal, QStringLiteral("showsSubtitleEditor"),
                          [&] { return subtitleEditor; });
    commands.table.showsSubtitleEditor = [&] { return subtitleEditor; };
    EXPECT_TRUE(model->isBusy());
    EXPECT_TRUE(enabled("undo"));
    EXPECT_TRUE(enabled("redo"));
    EXPECT_FALSE(enabled("addSegment"));
    subtitleEditor = false;

    // Full-screen playback renames its item and keeps it enabled.
    model->playback().toggleFullScreenPlayback();
    ASSERT_TRUE(model->playback().isFullScreenPlayback);
    EXPECT_TRUE(enabled("fullScreen"));
    EXPECT_EQ(menus.action("fullScreen")->text(),
              QStringLiteral("Выйти из полноэкранного просмотра"));
    model->playback().endFullScreenPlayback();

    // A disabled item's shortcut does nothing.
    model->storeSavingFrame(true);
    // The time moves to 1.5 so that a trigger that got through would show up as a changed IN.
    const double in = model->inPoint;
    model->storeCurrentTime(1.5);
    menus.action("setIn")->trigger();
    EXPECT_EQ(model->inPoint, in);
}

// Looks only for the presence of the items, not whether they are enabled, as no source is open.
TEST_F(ShellTest, CommandsOfTheAssembledFeaturesAreInTheMenus) {
    // A model as the program assembles it, without the fixture's recorded cuts.
    const std::unique_ptr<EditorViewModel> assembled = test::makeModel();
    MainWindow window(*assembled, {[] {}, [] {}, [] {}});
    // The transport, the main track's cuts, the speech set-up, the 9:16 subject tracking, the
    // export workflow, the join window, the audio extraction and the audio replacement.
    for (const char* name : {"playFromCursor", "playSelection", "split", "removeLeft",
                             "removeRight", "machineSetup", "tracking", "saveFrame", "export",
                             "batchExport", "merge", "audioExtraction", "audioReplacement"})
        EXPECT_NE(window.menus().action(QString::fromLatin1(name)), nullptr) << name;
}

TEST_F(ShellTest, RecentFilesShowTheFilesThatStillExistAndClear) {
    // The list is reached through static functions and not through the model, so entries left by
    // earlier use have to be cleared first.
    RecentDocuments::clear();
    const QString kept = copyOfStandard("kept.mp4");
    const QString gone = copyOfStandard("gone.mp4");
    RecentDocuments::note(kept);
    RecentDocuments::note(gone);
    // Deleted only after it was noted, so that the menu has a recorded path without a file to
    // leave out.
    QFile::remove(gone);
    MainWindow window(*model, {[] {}, [] {}, [] {}});
    EditorMenuBar& menus = window.menus();
    menus.rebuildRecentFiles();
    QStringList titles;
    for (QAction* action : menus.recentFilesMenu()->actions())
        if (!action->isSeparator())
            titles.append(action->text());
    EXPECT_EQ(titles, (QStringList{"kept.mp4", "Очистить список"}));

    // The first action is the kept file, as the titles above have just shown; triggering it must
    // open that file.
    menus.recentFilesMenu()->actions().constFirst()->trigger();
    ASSERT_TRUE(waitUntil([&] { return model->mediaInfo->has_value() && !model->isLoadingVideo; }));
    EXPECT_EQ(model->sourceURL.get(), kept);

    menus.action("clearRecentFiles");
    for (QAction* action : menus.recentFilesMenu()->actions())
        if (action->objectName() == QStringLiteral("clearRecentFiles"))
            action->trigger();
    EXPECT_TRUE(RecentDocuments::paths().isEmpty());
}

// Ties the help text, the help alert and the settings page to the same catalogue of shortcuts, so
// that a shortcut cannot appear in one and be missing from another.
TEST_F(ShellTest, HelpListsEveryWorkingShortcutAndTheFixedNotes) {
    // The window's timeline panel lets Delete remove the timeline's selection.
    MainWindow window(*model, {[] {}, [] {}, [] {}});
    const QString help = EditorShortcutCatalog::helpText(model->commands());
    EXPECT_TRUE(
        help.startsWith(QStringLiteral("Просмотр\nSpace / K — Воспроизведение от курсора")));
    EXPECT_TRUE(help.endsWith(QStringLiteral("\n\n") + EditorShortcutCatalog::inputNote()));
    int entries = 0;
    for (const EditorShortcutCatalog::Section& section :
         EditorShortcutCatalog::sections(model->commands())) {
        EXPECT_TRUE(help.contains(section.title + u'\n'));
        for (const EditorShortcutCatalog::Entry& entry : section.entries) {
            EXPECT_TRUE(help.contains(entry.keys + QStringLiteral(" — ") + entry.detail))
                << entry.keys.toStdString();
            ++entries;
        }
    }
    // A fixed total notices an entry that appears or disappears, which the loop alone would not,
    // since it compares the catalogue with text made for the same commands. The settings page must
    // show the same number of key labels.
    EXPECT_EQ(entries, 21);
    EXPECT_TRUE(help.contains(QStringLiteral("C / Ctrl B — ")));
    EXPECT_TRUE(help.contains(QStringLiteral("\nQ / W — ")));
    EXPECT_TRUE(help.contains(QStringLiteral("\nBackspace / Delete — Удалить выбранный клип")));
    window.menus().action("help")->trigger();
    ASSERT_TRUE(model->alert->has_value());
    EXPECT_EQ(model->alert.get()->title, QStringLiteral("Управление Тромбалкой"));
    EXPECT_TRUE(model->alert.get()->message.startsWith(help + QStringLiteral("\n\nПеретащите")));
    EXPECT_TRUE(model->alert.get()->message.endsWith(QStringLiteral(
        "начало по ключевому кадру.\nТочный срез: перекодирует в H.264 / AAC (MP4).")));

    // The root view shows it with one "Закрыть" button; closing it clears the alert.
    test::runEventsFor(50);
    QMessageBox* box = window.content().shownAlert();
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->buttons().constFirst()->text(), QStringLiteral("Закрыть"));
    box->buttons().constFirst()->click();
    ASSERT_TRUE(waitUntil([&] { return !model->alert->has_value(); }, 10000));

    EditorSettingsView settings(model->commands());
    EXPECT_EQ(settings.objectName(), QStringLiteral("NSPreferences"));
    EXPECT_EQ(settings.findChildren<QLabel*>(QStringLiteral("shortcutKeys")).size(), entries);
}

// The quit route: an update waiting for work refuses first; a dirty document asks the
// three-button question and each answer does what it says; a yes waits for the preview cache.
TEST_F(ShellTest, QuittingWithADirtyDocumentAsksAndEachAnswerDecides) {
    open(copyOfStandard("quit.mp4"));
    bool previewsShutDown = false;
    // Replaces the preview shutdown with one that finishes at once and leaves a mark, which tells
    // whether quitting got as far as this step.
    commands.table.shutdownPreviews = [&]() -> QCoro::Task<void> {
        previewsShutDown = true;
        co_return;
    };
    MorvaneAppDelegate delegate(model->commands());
    delegate.attach(model.get(), nullptr);
    // Moving IN to 0.5 is the unsaved change.
    const auto makeDirty = [&] {
        model->storeCurrentTime(0.5);
        model->setInAtCurrentTime();
        ASSERT_TRUE(model->isProjectDirty);
    };

    makeDirty();
    answer = DiscardChangesAnswer::cancel;
    EXPECT_FALSE(test::waitForTask(delegate.shouldTerminate()));
    EXPECT_EQ(questions, 1);
    EXPECT_TRUE(model->isProjectDirty);
    EXPECT_FALSE(previewsShutDown);

    // "Сохранить" with a cancelled save panel keeps the program running.
    answer = DiscardChangesAnswer::save;
    EXPECT_FALSE(test::waitForTask(delegate.shouldTerminate()));
    EXPECT_TRUE(model->isProjectDirty);

    // The answer is still "save" and the document still dirty; only the path is new, so this is
    // what turns the refusal into a yes.
    savePath = folder.filePath("quit.morvane");
    EXPECT_TRUE(test::waitForTask(delegate.shouldTerminate()));
    EXPECT_TRUE(QFile::exists(*savePath));
    EXPECT_TRUE(previewsShutDown);

    open(copyOfStandard("quit-again.mp4"));
    makeDirty();
    previewsShutDown = false;
    answer = DiscardChangesAnswer::discard;
    // Counted after opening and editing, so that only the question asked by quitting makes the
    // difference of one.
    const int asked = questions;
    EXPECT_TRUE(test::waitForTask(delegate.shouldTerminate()));
    EXPECT_EQ(questions, asked + 1);
    EXPECT_TRUE(previewsShutDown);

    // Busy: refused with the busy message, no question.
    model->storeSavingFrame(true);
    EXPECT_FALSE(test::waitForTask(delegate.shouldTerminate()));
    // value(0) gives an empty string for an empty list, so a missing message fails the comparison
    // without an out-of-range access. Being the first entry, it also shows that no earlier step
    // put up a message.
    EXPECT_EQ(messages.value(0), QStringLiteral("Дождитесь завершения операции"));
    model->storeSavingFrame(false);
}

// An update channel with a download waiting: it counts starts and checks, and refuses termination
// until mayTerminate is set.
class WaitingUpdate : public UpdateMenuModel {
public:
    QString checkTitle() const override {
        return QStringLiteral("Установить загруженное обновление…");
    }
    bool canUseCheck() const override { return true; }
    void checkForUpdates() override { ++checks; }
    bool canConfigureAutomaticChecks() const override { return false; }
    bool automaticChecks() const override { return true; }
    void setAutomaticChecks(bool) override {}
    void start(std::function<QStringList()> list) override {
        ++starts;
        // Kept instead of called, so the test can ask for the blockers at a moment of its choice.
        blockers = std::move(list);
    }
    void setShowCurrentWork(std::function<void()>) override {}
    QCoro::Task<bool> mayTerminateForUpdate() override { co_return mayTerminate; }

    int starts = 0;
    int checks = 0;
    bool mayTerminate = false;
    std::function<QStringList()> blockers;
};

TEST_F(ShellTest, AWaitingUpdateRefusesQuittingBeforeTheEditorIsAsked) {
    open(copyOfStandard("update.mp4"));
    model->storeCurrentTime(0.5);
    model->setInAtCurrentTime();
    // Declared before the delegate and the window, which hold its address, so that it is destroyed
    // after both.
    WaitingUpdate updates;
    MorvaneAppDelegate delegate(model->commands());
    delegate.attach(model.get(), &updates);
    // Attaching a second time must not start the channel again.
    delegate.attach(model.get(), &updates);
    EXPECT_EQ(updates.starts, 1);
    // The channel hears what the editor has in the way: here the unsaved IN.
    EXPECT_EQ(updates.blockers(),
              QStringList{QStringLiteral("В проекте есть несохранённые изменения.")});
    EXPECT_FALSE(test::waitForTask(delegate.shouldTerminate()));
    // The document is dirty, so a question would have come up had the editor been asked first.
    EXPECT_EQ(questions, 0);

    MainWindow window(*model, {[] {}, [] {}, [] {}});
    window.menus().setUpdates(&updates);
    QAction* check = window.menus().action("checkUpdates");
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->text(), QStringLiteral("Установить загруженное обновление…"));
    check->trigger();
    EXPECT_EQ(updates.checks, 1);
    // The stub reports automatic checks as on but not configurable, so the item is ticked and
    // greyed out at once.
    EXPECT_FALSE(window.menus().action("automaticUpdates")->isEnabled());
    EXPECT_TRUE(window.menus().action("automaticUpdates")->isChecked());
}

TEST_F(ShellTest, OpenRequestsBeforeTheWindowWaitAndOnlyTheLastSurvives) {
    const QString first = copyOfStandard("first.mp4");
    const QString second = copyOfStandard("second.mp4");
    MorvaneAppDelegate delegate(model->commands());
    delegate.open({first});
    delegate.open({second, first});
    // The first call leaves first.mp4 waiting; the second replaces it with the head of its own
    // list, second.mp4. Attaching the model then opens that file and empties the slot.
    EXPECT_EQ(delegate.pendingOpen(), second);
    delegate.attach(model.get(), nullptr);
    EXPECT_FALSE(delegate.pendingOpen().has_value());
    ASSERT_TRUE(waitUntil([&] { return model->mediaInfo->has_value() && !model->isLoadingVideo; }));
    EXPECT_EQ(model->sourceURL.get(), second);
}

TEST_F(ShellTest, DroppingThreeFilesOpensTheFirstAndBusyOrTextDropsAreRefused) {
    const QString a = copyOfStandard("a.mp4");
    const QString b = copyOfStandard("b.mp4");
    const QString c = copyOfStandard("c.mp4");
    ContentView view(*model, model->componentRegistry().get<InsertionMenuEditing>());

    QMimeData text;
    text.setText(QStringLiteral("just words"));
    EXPECT_FALSE(view.handleDrop(text));
    QMimeData remote;
    remote.setUrls({QUrl(QStringLiteral("https://example.org/video.mp4"))});
    EXPECT_FALSE(view.handleDrop(remote));

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b), QUrl::fromLocalFile(c)});
    // The same files are dropped twice with only the busy flag changed, so the refusal can come
    // from nothing else.
    model->storeSavingFrame(true);
    EXPECT_FALSE(view.handleDrop(files));
    model->storeSavingFrame(false);
    EXPECT_TRUE(view.handleDrop(files));
    // The view turns its page at the end of the turn in which the model changed.
    ASSERT_TRUE(waitUntil(
        [&] { return view.page() == ContentView::Page::editor && !model->isLoadingVideo; }));
    EXPECT_EQ(model->sourceURL.get(), a);
}

TEST_F(ShellTest, TheRootViewShowsTheStartScreenUntilFactsAreKnown) {
    ContentView view(*model, model->componentRegistry().get<InsertionMenuEditing>());
    EXPECT_EQ(view.page(), ContentView::Page::startScreen);
    // While the file is probed the start screen stays, showing that it loads.
    model->openVideo(copyOfStandard("loading.mp4"));
    // Holds right after the call, before any event has run; the view needs the events below to
    // follow.
    ASSERT_TRUE(model->isLoadingVideo);
    QCoreApplication::processEvents();
    EXPECT_EQ(view.page(), ContentView::Page::startScreen);
    EXPECT_TRUE(view.startScreen().isLoading());
    // Ends the first load so that it cannot get in the way of the file opened next.
    model->cancelLoading();
    open(copyOfStandard("full-screen.mp4"));
    model->playback().toggleFullScreenPlayback();
    ASSERT_TRUE(model->playback().isFullScreenPlayback);
    test::runEventsFor(20);
    EXPECT_EQ(view.page(), ContentView::Page::fullScreen);
    model->playback().endFullScreenPlayback();

    // An export that starts shows the export section.
    model->storeExporting(true);
    test::runEventsFor(20);
    EXPECT_EQ(model->activeInspectorKey.get(), InspectorSection::exportSection);
    model->storeExporting(false);
}

TEST(StartScreen, WordmarkScaleAndVersionLine) {
    // Full size from a width of 600 up, in proportion below it: 300 / 600 gives 0.5, while 1200
    // stays at 1.
    EXPECT_EQ(EmptyStateView::wordmarkScale(1200), 1.0);
    EXPECT_EQ(EmptyStateView::wordmarkScale(600), 1.0);
    EXPECT_EQ(EmptyStateView::wordmarkScale(300), 0.5);
    EXPECT_EQ(EditorAboutView::versionLine("1.2", "45"), QStringLiteral("Версия 1.2 (45)"));
    EXPECT_EQ(EditorAboutView::versionLine("1.2", ""), QStringLiteral("Версия 1.2"));
    // An empty build drops the brackets, but an empty version leaves its place, hence the two
    // spaces.
    EXPECT_EQ(EditorAboutView::versionLine("", "45"), QStringLiteral("Версия  (45)"));
    EditorAboutView about;
    EXPECT_EQ(about.objectName(), QStringLiteral("MorvaneAbout"));
}

} // namespace
} // namespace morvane
