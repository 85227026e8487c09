#pragma once

#include "app/UpdateInstallationSafety.h"
#include "platform/update/StandardUpdateUserDriver.h"

#include <memory>

namespace morvane {

// The standard user driver with the user's install choices held back while work is running:
// an install chosen at the ready-to-install prompt, or at an update-found prompt of the
// installing stage, goes through safety->performWhenSafe; declining the ready-to-install prompt
// cancels whatever is held. Every other answer passes unchanged.
class WorkSafeUpdateDriver : public StandardUpdateUserDriver {
    Q_OBJECT
public:
    WorkSafeUpdateDriver(std::shared_ptr<UpdateInstallationSafety> safety,
                         UpdatePrompts prompts = UpdatePrompts::dialogs(),
                         QObject* parent = nullptr);

    void showUpdateFound(const UpdateFeedItem& item, const UpdateState& state,
                         Reply reply) override;
    void showReadyToInstallAndRelaunch(Reply reply) override;

private:
    std::shared_ptr<UpdateInstallationSafety> safety;
};

} // namespace morvane
