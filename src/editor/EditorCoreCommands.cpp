/*
 * Registers the document's basic commands and their help lines. Each command pairs a rule,
 * evaluated whenever its state is asked, with an action that calls the model. The rules are shared
 * closures: one needs an idle editor, one also a source, and one lets undo and redo through in
 * certain editors.
 */
#include "editor/EditorCoreCommands.h"

#include "editor/EditorCommandRegistry.h"
#include "editor/EditorViewModel.h"

namespace morvane {

void registerEditorCoreCommands(EditorViewModel& editor, EditorCommandRegistry& commands) {
    // The registry stores closures holding this pointer, so the model must outlive their last
    // call.
    EditorViewModel* model = &editor;
    const auto idle = [model] { return !model->isBusy(); };
    const auto sourceIdle = [model] { return model->sourceURL->has_value() && !model->isBusy(); };
    // Undo stays available in the modal editors that keep their own history of edits.
    const auto undoable = [model, registry = &commands] {
        // These states are read through the registry at each call, so they may be assigned after
        // this function ran. One still unassigned counts as not shown; calling it directly would
        // throw.
        const auto shows = [](const std::function<bool()>& state) { return state && state(); };
        // A busy model with the subtitle editor showing still allows undo; a busy model with
        // neither editor showing does not.
        return !model->isBusy() || shows(registry->showsSubtitleEditor) ||
               shows(registry->showsTranscriptEditor);
    };
    using Section = EditorShortcutHelp::Section;

    commands.add({QStringLiteral("open"),
                  QStringLiteral("Открыть видео или проект…"),
                  {QKeySequence(Qt::CTRL | Qt::Key_O)},
                  idle,
                  [model] { model->presentOpenPanel(); }});
    commands.add({QStringLiteral("save"),
                  QStringLiteral("Сохранить проект"),
                  {QKeySequence(Qt::CTRL | Qt::Key_S)},
                  sourceIdle,
                  [model] { model->saveProject(false); }});
    // Differs from the plain save only in the true it passes to saveProject().
    commands.add({QStringLiteral("saveAs"),
                  QStringLiteral("Сохранить проект как…"),
                  {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)},
                  sourceIdle,
                  [model] { model->saveProject(true); }});
    commands.add({QStringLiteral("undo"),
                  QStringLiteral("Отменить"),
                  {QKeySequence(Qt::CTRL | Qt::Key_Z)},
                  undoable,
                  [model] { model->undo(); }});
    commands.add({QStringLiteral("redo"),
                  QStringLiteral("Повторить"),
                  {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)},
                  undoable,
                  [model] { model->redo(); }});
    // The key list is empty here and for the OUT and reset commands, so the menus get no shortcut
    // to install for them.
    commands.add(
        {QStringLiteral("setIn"), QStringLiteral("Установить IN"), {}, sourceIdle, [model] {
             model->setInAtCurrentTime();
         }});
    commands.add(
        {QStringLiteral("setOut"), QStringLiteral("Установить OUT"), {}, sourceIdle, [model] {
             model->setOutAtCurrentTime();
         }});
    commands.add({QStringLiteral("resetRange"),
                  QStringLiteral("Сбросить диапазон"),
                  {},
                  sourceIdle,
                  [model] { model->resetSelection(); }});
    commands.add({QStringLiteral("addSegment"),
                  QStringLiteral("Добавить фрагмент"),
                  {QKeySequence(Qt::CTRL | Qt::Key_D)},
                  sourceIdle,
                  [model] { model->addSegment(); }});

    // Help texts are written by hand, not derived from the key lists above, so a changed shortcut
    // must be changed here too. Within a section the order of these calls is the order shown.
    commands.addHelp({Section::editing, QStringLiteral("I / O"),
                      QStringLiteral("Установить вход / выход в позиции курсора.")});
    commands.addHelp({Section::editing, QStringLiteral("Ctrl D"),
                      QStringLiteral("Добавить выбранный диапазон в список фрагментов.")});
    commands.addHelp({Section::editing, QStringLiteral("Ctrl Z / Ctrl Shift Z"),
                      QStringLiteral("Отменить / повторить изменение.")});
    commands.addHelp({Section::projectAndExport, QStringLiteral("Ctrl O"),
                      QStringLiteral("Открыть видео или проект.")});
    commands.addHelp(
        {Section::projectAndExport, QStringLiteral("Ctrl S"), QStringLiteral("Сохранить проект.")});
    commands.addHelp({Section::projectAndExport, QStringLiteral("Ctrl Shift S"),
                      QStringLiteral("Сохранить проект как новый файл.")});
}

} // namespace morvane
