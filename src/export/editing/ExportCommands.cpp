/*
 * Connects the export workflow to the editor's command registry, so menus, shortcuts and other
 * callers can reach it without knowing ExportEditing. Each command pairs an identifier and title
 * with its shortcuts, a test for whether it can run and the action itself. Two function slots of
 * the registry are filled as well, and the help lines are added last.
 */
#include "export/editing/ExportCommands.h"

#include "editor/EditorCommandRegistry.h"
#include "editor/EditorContext.h"
#include "editor/EditorViewModel.h"
#include "export/editing/ExportEditing.h"

namespace morvane {

// The lambdas keep plain pointers to the workflow and the document, so both must outlive the
// registered commands, and the workflow must not be moved afterwards.
void registerExportCommands(ExportEditing& workflow, EditorContext& context) {
    ExportEditing* exporting = &workflow;
    const EditorViewModel* model = &context.document;
    EditorCommandRegistry& commands = context.commands;
    using Section = EditorShortcutHelp::Section;

    commands.add({QStringLiteral("saveFrame"),
                  QStringLiteral("Сохранить кадр в JPEG"),
                  {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_J)},
                  [exporting] { return exporting->canSaveFrame(); },
                  [exporting] { exporting->saveCurrentFrame(); }});
    commands.add({QStringLiteral("outputFolder"),
                  QStringLiteral("Папка сохранения…"),
                  {},
                  [model] { return !model->isBusy(); },
                  [exporting] { exporting->chooseDefaultOutputFolder(); }});
    commands.add({QStringLiteral("export"),
                  QStringLiteral("Экспортировать…"),
                  {QKeySequence(Qt::CTRL | Qt::Key_E)},
                  [exporting] { return exporting->canExport(); },
                  [exporting] { exporting->presentExportPanel(); }});
    // One command serves both fragment modes. Its test picks the readiness check by the same mode
    // that presentBatchExportPanel uses to pick its branch; the two have to stay in step, or the
    // command would be offered for an export that then returns at once.
    commands.add({QStringLiteral("batchExport"),
                  QStringLiteral("Экспортировать все фрагменты…"),
                  {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E)},
                  [exporting, model] {
                      return model->fragmentExportMode == FragmentExportMode::joined
                                 ? exporting->canJoinedExport()
                                 : exporting->canBatchExport();
                  },
                  [exporting] { exporting->presentBatchExportPanel(); }});
    // Registered without a test: revealLastExport itself does nothing when no files have been
    // written.
    commands.add({QStringLiteral("revealLastExport"),
                  QStringLiteral("Показать в файловом менеджере"),
                  {},
                  {},
                  [exporting] { exporting->revealLastExport(); }});
    commands.add(
        {QStringLiteral("dismissExportResult"), QStringLiteral("Закрыть"), {}, {}, [exporting] {
             exporting->dismissExportResult();
         }});
    commands.add({QStringLiteral("cancelVideoAudioPreparation"),
                  QStringLiteral("Отменить подготовку звука"),
                  {},
                  {},
                  [exporting] { exporting->cancelVideoAudioPreparation(); }});
    // These are plain functions rather than commands, because one takes an argument and the other
    // returns an answer.
    commands.setDefaultOutputFolder = [exporting](std::optional<QString> folder) {
        exporting->setDefaultOutputFolder(std::move(folder));
    };
    commands.hasVideoAudio = [exporting] { return exporting->hasVideoAudio(); };

    // The key names here are separate text, not derived from the key sequences above, so a changed
    // shortcut has to be changed in both places.
    commands.addHelp({Section::projectAndExport, QStringLiteral("Ctrl E"),
                      QStringLiteral("Открыть экспорт выбранного диапазона.")});
    commands.addHelp({Section::projectAndExport, QStringLiteral("Ctrl Shift E"),
                      QStringLiteral("Экспортировать все фрагменты.")});
    commands.addHelp({Section::projectAndExport, QStringLiteral("Ctrl Shift J"),
                      QStringLiteral("Сохранить текущий кадр в JPEG.")});
}

} // namespace morvane
