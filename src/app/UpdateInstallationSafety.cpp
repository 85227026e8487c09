/*
 * Runs an installation step at once or keeps it for retry(), depending on what blockers() reports
 * at that moment.
 */
#include "app/UpdateInstallationSafety.h"

namespace morvane {

UpdateInstallationSafety::UpdateInstallationSafety(std::function<QStringList()> blockers)
    : blockers(std::move(blockers)) {}

void UpdateInstallationSafety::setPending(Action action) {
    pendingAction = std::move(action);
    onChange();
}

bool UpdateInstallationSafety::canInstall() const {
    return blockers().isEmpty();
}

void UpdateInstallationSafety::performWhenSafe(Action action) {
    installationRequested = true;
    const QStringList reasons = blockers();
    if (!reasons.isEmpty()) {
        setPending(std::move(action));
        onBlocked(reasons);
        return;
    }
    // Cleared before the step runs, so a step that defers a new one does not have it erased
    // afterwards.
    setPending({});
    action();
}

void UpdateInstallationSafety::retry() {
    // Passes a copy, because performWhenSafe() replaces or clears the member.
    if (pendingAction)
        performWhenSafe(pendingAction);
}

void UpdateInstallationSafety::cancel() {
    setPending({});
    installationRequested = false;
}

} // namespace morvane
