/*
 * Turns the editor's state into the list of reasons against installing now, computed afresh on
 * each call so that finished work drops out by itself.
 */
#include "app/UpdateInstallationBlockers.h"

#include "document/ClipSegment.h"
#include "editor/EditorViewModel.h"

#include <algorithm>

namespace morvane {

QStringList UpdateInstallationBlockers::of(EditorViewModel& model) {
    QStringList reasons;
    if (model.isProjectDirty)
        reasons.append(QStringLiteral("В проекте есть несохранённые изменения."));
    // Running work hides the open tool reason, so the user sees one of the two sentences and not
    // both.
    if (model.isWorking())
        reasons.append(QStringLiteral("Идёт обработка видео, звука или подготовка компонентов."));
    else if (model.isBusy())
        reasons.append(
            QStringLiteral("Закройте текущий инструмент или редактор перед установкой."));

    const auto& segments = model.segments.get();
    // One fragment being renamed is enough; the reason is added once however many match.
    const bool renaming = std::any_of(segments.begin(), segments.end(), [&](const auto& segment) {
        return model.isRenamingSegment(segment.id);
    });
    const bool adjusting = model.activity().anyActive(&EditorActivity::Traits::blocksUpdate);
    if (renaming || adjusting)
        reasons.append(QStringLiteral("Завершите редактирование текущего параметра."));
    return reasons;
}

// The guarded pointer lets the callback outlive the model. A vanished model yields a reason, not
// an empty list, which would permit the installation.
std::function<QStringList()> UpdateInstallationBlockers::callback(QPointer<EditorViewModel> model) {
    return [model] {
        if (!model)
            return QStringList{QStringLiteral("Приложение завершает работу.")};
        return of(*model);
    };
}

} // namespace morvane
