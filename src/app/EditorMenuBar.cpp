/*
 * Builds the menus once and afterwards only retitles, enables or disables their items, except for
 * the recent-files submenu, which is emptied and refilled. addCommands turns registered commands
 * into items through add, which keeps each action with its enabled rule in `items`. refresh
 * applies those rules, and the click handler tests the same rule again before running anything.
 * The constructor subscribes refresh to the model's document, selection and job topics; setUpdates
 * adds the update items and ties their model's changed signal to the same refresh.
 */
#include "app/EditorMenuBar.h"

#include "app/EditorShortcutCatalog.h"
#include "app/UpdateMenuModel.h"
#include "editor/EditorCommandRegistry.h"
#include "editor/EditorViewModel.h"
#include "editor/RecentDocuments.h"
#include "playback/editing/PlaybackEditing.h"

#include <QAction>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>

namespace morvane {

namespace {

// An empty std::function counts as false, since calling one would throw, so an item added without
// a rule stays disabled.
bool isTrue(const std::function<bool()>& test) {
    return test && test();
}

} // namespace

// The model, its command registry and the menu bar are held by reference and used by handlers long
// after construction, so they have to outlive this object.
EditorMenuBar::EditorMenuBar(QMenuBar& bar, EditorViewModel& model, Actions actions,
                             QObject* parent)
    : QObject(parent), bar(bar), model(model), commands(model.commands()) {
    // Items that do not depend on the model still need a rule, because isTrue treats a missing one
    // as disabled.
    const auto always = [] { return true; };

    QMenu* file = bar.addMenu(QStringLiteral("Файл"));
    addCommands(file, {u"open", u"merge", u"audioExtraction", u"audioReplacement"});
    recentMenu = file->addMenu(QStringLiteral("Недавние файлы"));
    recentMenu->setObjectName(QStringLiteral("recentFiles"));
    connect(recentMenu, &QMenu::aboutToShow, this, &EditorMenuBar::rebuildRecentFiles);
    file->addSeparator();
    addCommands(file, {u"save", u"saveAs"});
    file->addSeparator();
    add(file, QStringLiteral("quit"), QStringLiteral("Выход"), QKeySequence(Qt::CTRL | Qt::Key_Q),
        actions.quit, always);

    QMenu* edit = bar.addMenu(QStringLiteral("Правка"));
    addCommands(edit, {u"undo", u"redo"});
    edit->addSeparator();
    add(edit, QStringLiteral("settings"), QStringLiteral("Настройки…"),
        QKeySequence(Qt::CTRL | Qt::Key_Comma), actions.showSettings, always);

    // Groups of items, a separator between two groups that show any.
    QMenu* montage = bar.addMenu(QStringLiteral("Монтаж"));
    const std::vector<std::vector<QStringView>> montageGroups{
        {u"playSelection", u"playFromCursor", u"split", u"removeLeft", u"removeRight",
         u"fullScreen", u"previousFrame", u"nextFrame", u"previousKeyframe", u"nextKeyframe"},
        {u"setIn", u"setOut", u"resetRange", u"addSegment"},
        {u"tracking", u"saveFrame", u"outputFolder"},
        {u"export", u"batchExport"},
    };
    // The separator goes in before the group and only when the menu already holds something and
    // the group will add an item. If only "setIn" and "export" are registered, the menu reads
    // setIn, separator, export, with nothing above setIn and no double line for the empty third
    // group.
    for (const std::vector<QStringView>& group : montageGroups) {
        if (!montage->isEmpty() && std::any_of(group.begin(), group.end(),
                                               [this](QStringView id) { return commands.has(id); }))
            montage->addSeparator();
        addCommands(montage, group);
    }
    // Stays null when the command is not registered, which refresh checks before changing the
    // title.
    fullScreen = action(QStringLiteral("fullScreen"));

    helpMenu = bar.addMenu(QStringLiteral("Справка"));
    // The returned list tells whether the item was really added; without the test the menu could
    // begin with a separator.
    if (!addCommands(helpMenu, {u"machineSetup"}).empty())
        helpMenu->addSeparator();
    EditorViewModel* editor = &model;
    add(
        helpMenu, QStringLiteral("help"), QStringLiteral("Краткая справка Тромбалки"), {},
        [editor] {
            // The message is composed at the click, so it lists the commands registered at that
            // moment.
            editor->presentAlert(UserAlert(QStringLiteral("Управление Тромбалкой"),
                                           helpMessage(editor->commands())));
        },
        always);
    helpMenu->addSeparator();
    add(helpMenu, QStringLiteral("about"), QStringLiteral("О программе"), {}, actions.showAbout,
        always);

    model.subscribe({Topic::document, Topic::selection, Topic::jobs}, this, [this] { refresh(); });
    rebuildRecentFiles();
    // A new QAction starts out enabled, so the rules must be applied once here rather than waiting
    // for the first model notification.
    refresh();
}

std::vector<QAction*> EditorMenuBar::addCommands(QMenu* menu, const std::vector<QStringView>& ids) {
    std::vector<QAction*> added;
    for (QStringView id : ids) {
        const EditorCommand* command = commands.find(id);
        if (!command)
            continue;
        // The handlers outlive this loop, so they capture their own copy of the id and look the
        // command up again on each use instead of keeping the registry's pointer.
        const QString name = command->id;
        QAction* item = add(
            menu, name, command->title, {}, [this, name] { commands.run(name); },
            [this, name] { return commands.isEnabled(name); });
        // A command may have several shortcuts, so the whole list is set here and add is given an
        // empty key.
        item->setShortcuts(command->keys);
        added.push_back(item);
    }
    return added;
}

QAction* EditorMenuBar::add(QMenu* menu, const QString& name, const QString& title,
                            const QKeySequence& key, std::function<void()> run,
                            std::function<bool()> enabled) {
    QAction* action = menu->addAction(title);
    action->setObjectName(name);
    if (!key.isEmpty())
        action->setShortcut(key);
    // The handler searches `items` for its action rather than holding a reference to the entry,
    // which would dangle once a later push_back reallocates the vector.
    connect(action, &QAction::triggered, this, [this, action, run] {
        // Shortcuts reach the action even when the menus were not rebuilt since the model
        // changed: check the rule again.
        for (const Item& item : items)
            if (item.action == action && !isTrue(item.enabled))
                return;
        if (run)
            run();
    });
    items.push_back({action, std::move(enabled)});
    return action;
}

// Null only drops the pointer and creates no items. The pointer is a QPointer, so it also becomes
// null when the update model is destroyed; that is why the handlers below test it each time.
void EditorMenuBar::setUpdates(UpdateMenuModel* model) {
    updates = model;
    if (!updates)
        return;
    QAction* about = action(QStringLiteral("about"));
    // Created without a title; the refresh at the end of setUpdates fills it in.
    checkUpdates = new QAction(helpMenu);
    checkUpdates->setObjectName(QStringLiteral("checkUpdates"));
    connect(checkUpdates, &QAction::triggered, this, [this] {
        if (updates && updates->canUseCheck())
            updates->checkForUpdates();
    });
    automaticUpdates = new QAction(QStringLiteral("Автоматически проверять обновления"), helpMenu);
    automaticUpdates->setObjectName(QStringLiteral("automaticUpdates"));
    automaticUpdates->setCheckable(true);
    // Connected to triggered, not toggled: refresh calls setChecked, which emits toggled and would
    // send the state straight back to the update model.
    connect(automaticUpdates, &QAction::triggered, this, [this](bool checked) {
        if (updates)
            updates->setAutomaticChecks(checked);
    });
    // Each insertion lands directly before "about", so the calls are in display order: check,
    // automatic checks, separator, about.
    helpMenu->insertAction(about, checkUpdates);
    helpMenu->insertAction(about, automaticUpdates);
    helpMenu->insertSeparator(about);
    connect(updates, &UpdateMenuModel::changed, this, &EditorMenuBar::refresh);
    refresh();
}

// The update actions are not in `items`, so they are compared separately. An unknown name, or an
// update item not created yet, gives null.
QAction* EditorMenuBar::action(const QString& name) const {
    for (const Item& item : items)
        if (item.action->objectName() == name)
            return item.action;
    if (checkUpdates && name == checkUpdates->objectName())
        return checkUpdates;
    if (automaticUpdates && name == automaticUpdates->objectName())
        return automaticUpdates;
    return nullptr;
}

void EditorMenuBar::refresh() {
    for (const Item& item : items)
        item.action->setEnabled(isTrue(item.enabled));
    // Full-screen playback shows the title of the command that ends it.
    if (fullScreen)
        if (const EditorCommand* shown = commands.find(
                model.playback().isFullScreenPlayback ? u"endFullScreen" : u"fullScreen"))
            fullScreen->setText(shown->title);
    const bool busy = model.isBusy();
    // Recent entries are recognised by object name and kept out of `items`, because
    // rebuildRecentFiles deletes them and stored pointers would dangle. The item that clears the
    // list has another name and stays enabled while the model is busy.
    for (QAction* recent : recentMenu->actions())
        if (!recent->isSeparator() && recent->objectName() == QStringLiteral("recentFile"))
            recent->setEnabled(!busy);
    // Both update actions are created together in setUpdates, so testing one covers the other.
    if (updates && checkUpdates) {
        checkUpdates->setText(updates->checkTitle());
        checkUpdates->setEnabled(updates->canUseCheck());
        automaticUpdates->setChecked(updates->automaticChecks());
        automaticUpdates->setEnabled(updates->canConfigureAutomaticChecks());
    }
}

void EditorMenuBar::rebuildRecentFiles() {
    // Deletes the old actions together with their connections, so nothing may keep a pointer to an
    // entry across a rebuild.
    recentMenu->clear();
    const bool busy = model.isBusy();
    for (const QString& path : RecentDocuments::paths()) {
        // A missing file is only skipped, not removed from the stored list.
        if (!QFileInfo::exists(path))
            continue;
        QAction* entry = recentMenu->addAction(QFileInfo(path).fileName());
        entry->setObjectName(QStringLiteral("recentFile"));
        // The title shows just the file name, so two files of the same name look alike; the full
        // path is kept in the data and in the handler.
        entry->setData(path);
        entry->setEnabled(!busy);
        connect(entry, &QAction::triggered, this, [this, path] { model.openVideo(path); });
    }
    recentMenu->addSeparator();
    QAction* clear = recentMenu->addAction(QStringLiteral("Очистить список"));
    clear->setObjectName(QStringLiteral("clearRecentFiles"));
    // The entries already in the submenu are left alone; they go when it next opens and is
    // rebuilt.
    connect(clear, &QAction::triggered, this, [] { RecentDocuments::clear(); });
}

QString EditorMenuBar::helpMessage(const EditorCommandRegistry& commands) {
    return EditorShortcutCatalog::helpText(commands) + QStringLiteral("\n\n") +
           QStringLiteral("Перетащите границы на таймлайне или введите таймкод и нажмите Enter. "
                          "Названия фрагментов редактируются в списке. Флажок «Только звук» "
                          "сохраняет выбранную аудиодорожку. Папка сохранения задаётся вверху "
                          "справа.") +
           QStringLiteral("\n\n") +
           QStringLiteral("9:16: выберите диапазон и человека в правой панели, дождитесь "
                          "отслеживания и проверьте движущуюся рамку. Вертикальный фрагмент "
                          "экспортируется с точными границами и перекодированием; его настройки "
                          "сохраняются в проекте.") +
           QStringLiteral("\n\n") +
           QStringLiteral("Без потерь: копирует все потоки, начало по ключевому кадру.") +
           QStringLiteral("\n") + QStringLiteral("Точный срез: перекодирует в H.264 / AAC (MP4).");
}

} // namespace morvane
