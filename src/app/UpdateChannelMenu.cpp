/*
 * Adapts the update controller to the menu's interface by forwarding each call, so the menu never
 * works with the controller directly. It keeps no state of its own: titles and flags are read from
 * the controller on each call, and the controller's change signal is passed on. The controller is
 * held by reference and must outlive this object.
 */
#include "app/UpdateChannelMenu.h"

#include "app/ApplicationInfo.h"

namespace morvane {

UpdateChannelMenu::UpdateChannelMenu(UpdateController& updates, QObject* parent)
    : UpdateMenuModel(parent), controller(updates) {
    connect(&controller, &ObservableObject::changed, this, &UpdateMenuModel::changed);
}

QString UpdateChannelMenu::checkTitle() const {
    return controller.checkTitle();
}

bool UpdateChannelMenu::canUseCheck() const {
    return controller.canUseCheck();
}

void UpdateChannelMenu::checkForUpdates() {
    controller.checkForUpdates();
}

bool UpdateChannelMenu::canConfigureAutomaticChecks() const {
    return controller.canConfigureAutomaticChecks();
}

bool UpdateChannelMenu::automaticChecks() const {
    return controller.automaticChecks;
}

void UpdateChannelMenu::setAutomaticChecks(bool enabled) {
    controller.setAutomaticChecks(enabled);
}

void UpdateChannelMenu::start(std::function<QStringList()> blockers) {
    controller.start(ApplicationInfo::mainBundle(), false, std::move(blockers));
}

void UpdateChannelMenu::setShowCurrentWork(std::function<void()> show) {
    controller.showCurrentWork = std::move(show);
}

// The controller answers at once; co_return only wraps its result in the task that the interface
// asks for.
QCoro::Task<bool> UpdateChannelMenu::mayTerminateForUpdate() {
    co_return controller.mayTerminateForUpdate();
}

} // namespace morvane
