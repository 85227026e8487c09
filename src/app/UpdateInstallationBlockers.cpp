#include "app/UpdateInstallationBlockers.h"

#include "editor/EditorViewModel.h"

#include <algorithm>

namespace morvane {

const QStringList UpdateInstallationBlockers::blockingGestures = {
    QStringLiteral("isDraggingBoundary"),      QStringLiteral("isAdjustingBaseTimeline"),
    QStringLiteral("isAdjustingSpeed"),        QStringLiteral("isAdjustingBlur"),
    QStringLiteral("isAdjustingVideoText"),    QStringLiteral("isAdjustingVideoAudio"),
    QStringLiteral("isAdjustingVideoDynamic"), QStringLiteral("isAdjustingVideoMedia"),
    QStringLiteral("isDraggingSubtitleStyle"), QStringLiteral("isDraggingStackedLayout"),
};

QStringList UpdateInstallationBlockers::of(EditorViewModel& model) {
    QStringList reasons;
    if (model.isProjectDirty)
        reasons.append(QStringLiteral("В проекте есть несохранённые изменения."));
    if (model.isWorking())
        reasons.append(QStringLiteral("Идёт обработка видео, звука или подготовка компонентов."));
    else if (model.isBusy())
        reasons.append(
            QStringLiteral("Закройте текущий инструмент или редактор перед установкой."));

    const auto& segments = model.segments.get();
    const bool renaming = std::any_of(segments.begin(), segments.end(), [&](const auto& segment) {
        return model.isRenamingSegment(segment.id);
    });
    const QStringList gestures = model.activity().active(EditorActivity::Kind::gesture);
    const bool adjusting = std::any_of(gestures.begin(), gestures.end(), [](const QString& name) {
        return blockingGestures.contains(name);
    });
    if (renaming || adjusting)
        reasons.append(QStringLiteral("Завершите редактирование текущего параметра."));
    return reasons;
}

std::function<QStringList()> UpdateInstallationBlockers::callback(QPointer<EditorViewModel> model) {
    return [model] {
        if (!model)
            return QStringList{QStringLiteral("Приложение завершает работу.")};
        return of(*model);
    };
}

} // namespace morvane
