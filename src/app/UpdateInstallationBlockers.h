#pragma once

#include <QPointer>
#include <QStringList>

#include <functional>

namespace morvane {

class EditorViewModel;

// What in the editor forbids installing an update and relaunching now, as sentences for the
// user, each at most once and in this order: unsaved changes; running work, or else an open
// tool or editor; a fragment name being edited, or an activity that blocks an update
// (EditorActivity::Traits) in progress.
class UpdateInstallationBlockers {
public:
    static QStringList of(EditorViewModel& model);

    // The blockers callback for the update channel: the model's list while it exists, then the
    // single reason "Приложение завершает работу.".
    static std::function<QStringList()> callback(QPointer<EditorViewModel> model);
};

} // namespace morvane
