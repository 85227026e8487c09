#pragma once

#include "app/UpdateController.h"
#include "app/UpdateMenuModel.h"

namespace morvane {

// The shell's view of the update channel, served by the update controller of this build.
class UpdateChannelMenu : public UpdateMenuModel {
    Q_OBJECT
public:
    explicit UpdateChannelMenu(UpdateController& controller, QObject* parent = nullptr);

    QString checkTitle() const override;
    bool canUseCheck() const override;
    void checkForUpdates() override;
    bool canConfigureAutomaticChecks() const override;
    bool automaticChecks() const override;
    void setAutomaticChecks(bool enabled) override;
    void start(std::function<QStringList()> blockers) override;
    void setShowCurrentWork(std::function<void()> show) override;
    QCoro::Task<bool> mayTerminateForUpdate() override;

private:
    UpdateController& controller;
};

} // namespace morvane
