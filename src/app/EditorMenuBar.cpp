#include "app/EditorMenuBar.h"

#include "app/EditorCommands.h"
#include "app/EditorShortcutCatalog.h"
#include "app/UpdateMenuModel.h"
#include "editor/EditorViewModel.h"
#include "editor/RecentDocuments.h"
#include "playback/editing/PlaybackEditing.h"

#include <QAction>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

namespace morvane {

namespace {

bool isTrue(const std::function<bool()>& test) {
    return test && test();
}

} // namespace

EditorMenuBar::EditorMenuBar(QMenuBar& bar, EditorViewModel& model,
                             std::shared_ptr<EditorCommands> commands, Actions actions,
                             QObject* parent)
    : QObject(parent), bar(bar), model(model), commands(std::move(commands)) {
    EditorCommands& table = *this->commands;
    EditorViewModel* editor = &model;
    const auto source = [editor] { return editor->sourceURL->has_value(); };
    const auto sourceIdle = [editor] {
        return editor->sourceURL->has_value() && !editor->isBusy();
    };
    const auto idle = [editor] { return !editor->isBusy(); };
    const auto always = [] { return true; };
    const auto bound = [](const auto& command) { return bool(command); };

    QMenu* file = bar.addMenu(QStringLiteral("Файл"));
    add(
        file, QStringLiteral("open"), QStringLiteral("Открыть видео или проект…"),
        QKeySequence(Qt::CTRL | Qt::Key_O), [editor] { editor->presentOpenPanel(); }, idle);
    if (bound(table.presentVideoMerge))
        add(file, QStringLiteral("merge"), QStringLiteral("Склеить разные видео…"),
            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M), table.presentVideoMerge, idle);
    if (bound(table.presentAudioExtraction))
        add(file, QStringLiteral("audioExtraction"), QStringLiteral("Вырезать аудио…"), {},
            table.presentAudioExtraction, idle);
    if (bound(table.presentAudioReplacement))
        add(file, QStringLiteral("audioReplacement"), QStringLiteral("Заменить звук видео…"), {},
            table.presentAudioReplacement, sourceIdle);
    recentMenu = file->addMenu(QStringLiteral("Недавние файлы"));
    recentMenu->setObjectName(QStringLiteral("recentFiles"));
    connect(recentMenu, &QMenu::aboutToShow, this, &EditorMenuBar::rebuildRecentFiles);
    file->addSeparator();
    add(
        file, QStringLiteral("save"), QStringLiteral("Сохранить проект"),
        QKeySequence(Qt::CTRL | Qt::Key_S), [editor] { editor->saveProject(false); }, sourceIdle);
    add(
        file, QStringLiteral("saveAs"), QStringLiteral("Сохранить проект как…"),
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), [editor] { editor->saveProject(true); },
        sourceIdle);
    file->addSeparator();
    add(file, QStringLiteral("quit"), QStringLiteral("Выход"), QKeySequence(Qt::CTRL | Qt::Key_Q),
        actions.quit, always);

    QMenu* edit = bar.addMenu(QStringLiteral("Правка"));
    const auto undoable = [editor, commands = this->commands] {
        return !editor->isBusy() || isTrue(commands->showsSubtitleEditor) ||
               isTrue(commands->showsTranscriptEditor);
    };
    add(
        edit, QStringLiteral("undo"), QStringLiteral("Отменить"),
        QKeySequence(Qt::CTRL | Qt::Key_Z), [editor] { editor->undo(); }, undoable);
    add(
        edit, QStringLiteral("redo"), QStringLiteral("Повторить"),
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), [editor] { editor->redo(); }, undoable);
    edit->addSeparator();
    add(edit, QStringLiteral("settings"), QStringLiteral("Настройки…"),
        QKeySequence(Qt::CTRL | Qt::Key_Comma), actions.showSettings, always);

    QMenu* montage = bar.addMenu(QStringLiteral("Монтаж"));
    if (bound(table.toggleSelectionPlayback))
        add(montage, QStringLiteral("playSelection"), QStringLiteral("Диапазон от IN / пауза"), {},
            table.toggleSelectionPlayback, sourceIdle);
    if (bound(table.togglePlaybackFromCursor))
        add(montage, QStringLiteral("playFromCursor"), QStringLiteral("От курсора / пауза"), {},
            table.togglePlaybackFromCursor, sourceIdle);
    if (bound(table.splitBaseVideoAtPlayhead))
        add(montage, QStringLiteral("split"), QStringLiteral("Разрезать в позиции курсора"),
            QKeySequence(Qt::CTRL | Qt::Key_B), table.splitBaseVideoAtPlayhead,
            table.canSplitBaseVideo);
    if (bound(table.removeBaseLeftToPlayhead))
        add(montage, QStringLiteral("removeLeft"),
            QStringLiteral("Удалить слева от курсора до разреза · Q"), {},
            table.removeBaseLeftToPlayhead, table.canRemoveBaseLeftToPlayhead);
    if (bound(table.removeBaseRightFromPlayhead))
        add(montage, QStringLiteral("removeRight"),
            QStringLiteral("Удалить справа от курсора до разреза · W"), {},
            table.removeBaseRightFromPlayhead, table.canRemoveBaseRightFromPlayhead);
    if (bound(table.toggleFullScreenPlayback))
        fullScreen = add(montage, QStringLiteral("fullScreen"),
                         QStringLiteral("Полноэкранный просмотр видео"),
                         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F),
                         table.toggleFullScreenPlayback, [editor, commands = this->commands] {
                             return editor->playback().isFullScreenPlayback.get() ||
                                    isTrue(commands->canPresentFullScreenPlayback);
                         });
    if (bound(table.stepFrames)) {
        add(
            montage, QStringLiteral("previousFrame"), QStringLiteral("Предыдущий кадр"), {},
            [commands = this->commands] { commands->stepFrames(-1, false); }, source);
        add(
            montage, QStringLiteral("nextFrame"), QStringLiteral("Следующий кадр"), {},
            [commands = this->commands] { commands->stepFrames(1, false); }, source);
    }
    if (bound(table.jumpKeyframe)) {
        const auto hasKeyframes = [editor] { return !editor->keyframes->empty(); };
        add(
            montage, QStringLiteral("previousKeyframe"), QStringLiteral("Предыдущий ключевой кадр"),
            {}, [commands = this->commands] { commands->jumpKeyframe(false); }, hasKeyframes);
        add(
            montage, QStringLiteral("nextKeyframe"), QStringLiteral("Следующий ключевой кадр"), {},
            [commands = this->commands] { commands->jumpKeyframe(true); }, hasKeyframes);
    }
    if (!montage->isEmpty())
        montage->addSeparator();
    add(
        montage, QStringLiteral("setIn"), QStringLiteral("Установить IN"), {},
        [editor] { editor->setInAtCurrentTime(); }, sourceIdle);
    add(
        montage, QStringLiteral("setOut"), QStringLiteral("Установить OUT"), {},
        [editor] { editor->setOutAtCurrentTime(); }, sourceIdle);
    add(
        montage, QStringLiteral("resetRange"), QStringLiteral("Сбросить диапазон"), {},
        [editor] { editor->resetSelection(); }, sourceIdle);
    add(
        montage, QStringLiteral("addSegment"), QStringLiteral("Добавить фрагмент"),
        QKeySequence(Qt::CTRL | Qt::Key_D), [editor] { editor->addSegment(); }, sourceIdle);
    const bool toolsGroup = bound(table.prepareTrackingSetup) || bound(table.saveCurrentFrame) ||
                            bound(table.chooseDefaultOutputFolder);
    if (toolsGroup)
        montage->addSeparator();
    if (bound(table.prepareTrackingSetup))
        add(montage, QStringLiteral("tracking"), QStringLiteral("Вертикальный кадр 9:16…"), {},
            table.prepareTrackingSetup, table.canConfigureTracking);
    if (bound(table.saveCurrentFrame))
        add(montage, QStringLiteral("saveFrame"), QStringLiteral("Сохранить кадр в JPEG"),
            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_J), table.saveCurrentFrame,
            table.canSaveFrame);
    if (bound(table.chooseDefaultOutputFolder))
        add(montage, QStringLiteral("outputFolder"), QStringLiteral("Папка сохранения…"), {},
            table.chooseDefaultOutputFolder, idle);
    if (bound(table.presentExportPanel) || bound(table.presentBatchExportPanel))
        montage->addSeparator();
    if (bound(table.presentExportPanel))
        add(montage, QStringLiteral("export"), QStringLiteral("Экспортировать…"),
            QKeySequence(Qt::CTRL | Qt::Key_E), table.presentExportPanel, table.canExport);
    if (bound(table.presentBatchExportPanel))
        add(montage, QStringLiteral("batchExport"), QStringLiteral("Экспортировать все фрагменты…"),
            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E), table.presentBatchExportPanel,
            table.canBatchExport);

    helpMenu = bar.addMenu(QStringLiteral("Справка"));
    if (bound(table.presentMacSetup)) {
        add(helpMenu, QStringLiteral("machineSetup"), QStringLiteral("Подготовить этот компьютер…"),
            {}, table.presentMacSetup, idle);
        helpMenu->addSeparator();
    }
    add(
        helpMenu, QStringLiteral("help"), QStringLiteral("Краткая справка Тромбалки"), {},
        [editor] {
            editor->presentAlert(UserAlert(QStringLiteral("Управление Тромбалкой"), helpMessage()));
        },
        always);
    helpMenu->addSeparator();
    add(helpMenu, QStringLiteral("about"), QStringLiteral("О программе"), {}, actions.showAbout,
        always);

    model.subscribe({Topic::document, Topic::selection, Topic::jobs}, this, [this] { refresh(); });
    rebuildRecentFiles();
    refresh();
}

QAction* EditorMenuBar::add(QMenu* menu, const QString& name, const QString& title,
                            const QKeySequence& key, std::function<void()> run,
                            std::function<bool()> enabled) {
    QAction* action = menu->addAction(title);
    action->setObjectName(name);
    if (!key.isEmpty())
        action->setShortcut(key);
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

void EditorMenuBar::setUpdates(UpdateMenuModel* model) {
    updates = model;
    if (!updates)
        return;
    QAction* about = action(QStringLiteral("about"));
    checkUpdates = new QAction(helpMenu);
    checkUpdates->setObjectName(QStringLiteral("checkUpdates"));
    connect(checkUpdates, &QAction::triggered, this, [this] {
        if (updates && updates->canUseCheck())
            updates->checkForUpdates();
    });
    automaticUpdates = new QAction(QStringLiteral("Автоматически проверять обновления"), helpMenu);
    automaticUpdates->setObjectName(QStringLiteral("automaticUpdates"));
    automaticUpdates->setCheckable(true);
    connect(automaticUpdates, &QAction::triggered, this, [this](bool checked) {
        if (updates)
            updates->setAutomaticChecks(checked);
    });
    helpMenu->insertAction(about, checkUpdates);
    helpMenu->insertAction(about, automaticUpdates);
    helpMenu->insertSeparator(about);
    connect(updates, &UpdateMenuModel::changed, this, &EditorMenuBar::refresh);
    refresh();
}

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
    if (fullScreen)
        fullScreen->setText(model.playback().isFullScreenPlayback
                                ? QStringLiteral("Выйти из полноэкранного просмотра")
                                : QStringLiteral("Полноэкранный просмотр видео"));
    const bool busy = model.isBusy();
    for (QAction* recent : recentMenu->actions())
        if (!recent->isSeparator() && recent->objectName() == QStringLiteral("recentFile"))
            recent->setEnabled(!busy);
    if (updates && checkUpdates) {
        checkUpdates->setText(updates->checkTitle());
        checkUpdates->setEnabled(updates->canUseCheck());
        automaticUpdates->setChecked(updates->automaticChecks());
        automaticUpdates->setEnabled(updates->canConfigureAutomaticChecks());
    }
}

void EditorMenuBar::rebuildRecentFiles() {
    recentMenu->clear();
    const bool busy = model.isBusy();
    for (const QString& path : RecentDocuments::paths()) {
        if (!QFileInfo::exists(path))
            continue;
        QAction* entry = recentMenu->addAction(QFileInfo(path).fileName());
        entry->setObjectName(QStringLiteral("recentFile"));
        entry->setData(path);
        entry->setEnabled(!busy);
        connect(entry, &QAction::triggered, this, [this, path] { model.openVideo(path); });
    }
    recentMenu->addSeparator();
    QAction* clear = recentMenu->addAction(QStringLiteral("Очистить список"));
    clear->setObjectName(QStringLiteral("clearRecentFiles"));
    connect(clear, &QAction::triggered, this, [] { RecentDocuments::clear(); });
}

QString EditorMenuBar::helpMessage() {
    return EditorShortcutCatalog::helpText() + QStringLiteral("\n\n") +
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
