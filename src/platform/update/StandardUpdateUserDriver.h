#pragma once

#include "platform/update/UpdatePrompts.h"
#include "platform/update/UpdateUserDriver.h"

#include <QObject>

namespace morvane {

// The user driver with the framework's own windows (UpdatePrompts). An application that wants
// to change an answer derives from it and wraps the reply before calling the base.
class StandardUpdateUserDriver : public QObject, public UpdateUserDriver {
    Q_OBJECT
public:
    explicit StandardUpdateUserDriver(UpdatePrompts prompts = UpdatePrompts::dialogs(),
                                      QObject* parent = nullptr);

    void showUpdateFound(const UpdateFeedItem& item, const UpdateState& state,
                         Reply reply) override;
    void showUpdateNotFound() override;
    void showDownloadProgress(qint64 received, qint64 total) override;
    void showReadyToInstallAndRelaunch(Reply reply) override;
    void showUpdaterError(const QString& message) override;
    void dismissUpdateInstallation() override;

private:
    UpdatePrompts prompts;
};

} // namespace morvane
