#pragma once

#include <QStringList>

#include <functional>

namespace morvane {

// Holds an installation step back while the editor reports work that installing and
// relaunching would destroy, and runs it once the user retries with nothing in the way. Shared
// by the update controller and its driver; GUI thread only. The callbacks run synchronously,
// in the order documented on each operation.
class UpdateInstallationSafety {
public:
    using Action = std::function<void()>;

    explicit UpdateInstallationSafety(std::function<QStringList()> blockers);

    // The reasons that forbid installing now; empty when installing is safe.
    std::function<QStringList()> blockers;
    // Told the reasons when an installation is deferred.
    std::function<void(const QStringList&)> onBlocked = [](const QStringList&) {};
    // An installation has been asked for and not cancelled; cleared only by cancel().
    bool installationRequested = false;
    // Told after every change of the pending step.
    std::function<void()> onChange = [] {};

    // The step waiting until nothing blocks it; empty when none waits.
    const Action& pending() const { return pendingAction; }
    // Replaces the pending step, then calls onChange.
    void setPending(Action action);

    // True when blockers() reports nothing.
    bool canInstall() const;
    // Marks an installation as requested. With reasons reported: keeps `action` as the pending
    // step, onChange, then onBlocked(reasons). Without: clears the pending step, onChange, then
    // runs `action`.
    void performWhenSafe(Action action);
    // Runs the pending step under the same rule; nothing without one.
    void retry();
    // Drops the pending step, onChange, and clears installationRequested.
    void cancel();

private:
    Action pendingAction;
};

} // namespace morvane
