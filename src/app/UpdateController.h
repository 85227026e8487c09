#pragma once

#include "app/UpdateConfiguration.h"
#include "app/UpdateInstallationSafety.h"
#include "app/UpdateServer.h"
#include "app/WorkSafeUpdateDriver.h"
#include "platform/ObservableObject.h"
#include "platform/update/UpdateHost.h"
#include "platform/update/UpdatePrompts.h"
#include "platform/update/Updater.h"
#include "platform/update/UpdaterDelegate.h"

#include <QMetaObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace morvane {

// The update channel: created once by the application, it starts the updater with the
// trusted channel of this build, serves the menu items (check or install the downloaded
// update, automatic checks) and answers the updater so that no installation or relaunch
// happens while the editor reports work that would be lost. A held installation is resumed
// only from the menu; quitting is refused while one is requested and work is in the way.
// GUI thread only.
class UpdateController : public ObservableObject, private UpdaterDelegate {
    Q_OBJECT
public:
    struct Options {
        // The windows of the update framework.
        UpdatePrompts prompts = UpdatePrompts::dialogs();
        // The channel's server; the program never names another than the shipped one.
        UpdateServer server = UpdateServer::shipped();
    };

    UpdateController();
    explicit UpdateController(Options options);
    ~UpdateController() override;

    // Mirrors the updater's automatic-check setting.
    Published<bool, UpdateController> automaticChecks{this, Topic::document, false};
    // Mirrors whether the updater can check now; true when starting failed, so that the menu
    // item shows the error.
    Published<bool, UpdateController> canCheck{this, Topic::jobs, true};
    // An installation step is held back until work allows it.
    Published<bool, UpdateController> hasPendingInstallation{this, Topic::jobs, false};

    // Brings the editor window with the current work forward; called after the refusal alert.
    std::function<void()> showCurrentWork = [] {};
    // Shows a modal alert with one button; the application's default is a message box.
    std::function<void(const QString& message, const QString& informativeText,
                       const QString& button)>
        presentAlert;

    UpdateInstallationSafety& safety() { return *installationSafety; }
    const std::optional<QString>& startError() const { return startFailure; }
    const std::optional<UpdateConfiguration>& configuration() const { return channel; }
    Updater* updater() const { return updateEngine.get(); }

    QString checkTitle() const;
    bool canUseCheck() const;
    bool canConfigureAutomaticChecks() const;

    // Starts the channel once: later calls return at once. `blockers` lists the work that
    // forbids installing now.
    void start(const UpdateHost& bundle, bool permitsQA, std::function<QStringList()> blockers);
    // The check-or-install menu item.
    void checkForUpdates();
    void setAutomaticChecks(bool value);
    // Asked before the application quits: false (after the refusal alert) while a requested
    // installation is held back by work.
    bool mayTerminateForUpdate();

private:
    std::optional<QString> feedURLString() override;
    void mayProceedWithUpdate(const UpdateFeedItem& item) override;
    bool shouldPostponeRelaunch(const UpdateFeedItem& item, std::function<void()> install) override;
    bool shouldRelaunchApplication() override;
    void didAbortWithError(const std::exception& error) override;

    void showBlocked(const QStringList& reasons);

    Options options;
    std::shared_ptr<UpdateInstallationSafety> installationSafety;
    std::unique_ptr<WorkSafeUpdateDriver> driver;
    std::unique_ptr<Updater> updateEngine;
    std::optional<UpdateConfiguration> channel;
    std::optional<QString> startFailure;
    std::vector<QMetaObject::Connection> observations;
    bool started = false;
    bool presentingBlock = false;
};

} // namespace morvane
