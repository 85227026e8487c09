/*
 * Joins the updater to the editor's state, so that an update waits while work would be lost.
 * start() builds the channel, the driver and the updater in that order, and a failure on the way
 * is kept as text for the menu command to show. The updater then asks through the delegate methods
 * for the feed address, for approval of a release and for leave to relaunch. A step held back
 * lives in the shared installation safety object, whose callbacks refresh the published state and
 * raise the alert.
 */
#include "app/UpdateController.h"

#include "app/UpdatePolicyError.h"
#include "platform/DescribedError.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

namespace morvane {

namespace {

void showMessageBox(const QString& message, const QString& informativeText, const QString& button) {
    QMessageBox box(QMessageBox::Warning, QApplication::applicationDisplayName(), message,
                    QMessageBox::NoButton, QApplication::activeWindow());
    box.setInformativeText(informativeText);
    box.addButton(button, QMessageBox::AcceptRole);
    box.exec();
}

} // namespace

UpdateController::UpdateController() : UpdateController(Options()) {}

// Until start() supplies the real list, this fixed reason keeps canInstall() false.
UpdateController::UpdateController(Options options)
    : presentAlert(showMessageBox), options(std::move(options)),
      installationSafety(std::make_shared<UpdateInstallationSafety>(
          [] { return QStringList{QStringLiteral("Приложение ещё запускается.")}; })) {}

UpdateController::~UpdateController() {
    // The mirrors are cut first, so a change signalled during the updater's destruction queues no
    // further read.
    for (const auto& observation : observations)
        disconnect(observation);
    // The updater calls back into this object and its driver: it goes first.
    updateEngine.reset();
}

QString UpdateController::checkTitle() const {
    return hasPendingInstallation ? QStringLiteral("Установить загруженное обновление…")
                                  : QStringLiteral("Проверить обновления…");
}

// A start failure counts by itself because a mirror queued before the failure can still overwrite
// canCheck, and the command must stay usable to show the error.
bool UpdateController::canUseCheck() const {
    return hasPendingInstallation || canCheck || startFailure.has_value();
}

bool UpdateController::canConfigureAutomaticChecks() const {
    return updateEngine && !startFailure;
}

void UpdateController::start(const UpdateHost& bundle, bool permitsQA,
                             std::function<QStringList()> blockers) {
    if (started)
        return;
    started = true;

    // The safety object is shared with the driver and the queued calls run later, so the callbacks
    // hold a guarded pointer instead of relying on `this`.
    QPointer<UpdateController> self(this);
    installationSafety->blockers = std::move(blockers);
    installationSafety->onChange = [self] {
        if (self)
            self->hasPendingInstallation = bool(self->installationSafety->pending());
    };
    installationSafety->onBlocked = [self](const QStringList& reasons) {
        if (self)
            self->showBlocked(reasons);
    };

    try {
        // When the constructor throws, `channel` stays empty and no updater is created.
        // feedURLString() then gives nothing and mayProceedWithUpdate() refuses.
        channel.emplace(bundle.info, permitsQA, options.server);
    } catch (const DescribedError& error) {
        startFailure = error.errorDescription();
        canCheck = true;
        return;
    }

    driver = std::make_unique<WorkSafeUpdateDriver>(installationSafety, options.prompts);
    // The delegate base is private, so the conversion has to happen here, inside the class;
    // std::make_unique could not do it.
    UpdaterDelegate& delegate = *this;
    updateEngine = std::make_unique<Updater>(bundle, *driver, delegate);
    Updater* engine = updateEngine.get();
    // The value is read when the queued call runs, not when the signal arrives. By then the
    // updater may be gone, so `engine` is compared with the current one before it is used.
    const auto mirrorCanCheck = [self, engine] {
        QMetaObject::invokeMethod(
            self.data(),
            [self, engine] {
                if (self && self->updateEngine.get() == engine)
                    self->canCheck = engine->canCheckForUpdates();
            },
            Qt::QueuedConnection);
    };
    const auto mirrorAutomaticChecks = [self, engine] {
        QMetaObject::invokeMethod(
            self.data(),
            [self, engine] {
                if (self && self->updateEngine.get() == engine)
                    self->automaticChecks = engine->automaticallyChecksForUpdates();
            },
            Qt::QueuedConnection);
    };
    observations.push_back(
        connect(engine, &Updater::canCheckForUpdatesChanged, this, mirrorCanCheck));
    observations.push_back(connect(engine, &Updater::automaticallyChecksForUpdatesChanged, this,
                                   mirrorAutomaticChecks));
    // Fetches the initial values, since the signals report only later changes.
    mirrorCanCheck();
    mirrorAutomaticChecks();

    try {
        engine->start();
    } catch (const DescribedError& error) {
        startFailure = error.errorDescription();
        canCheck = true;
    }
}

void UpdateController::checkForUpdates() {
    // A held step comes before a new check: the same menu item serves both, and its title already
    // offers the installation.
    if (installationSafety->pending()) {
        installationSafety->retry();
        hasPendingInstallation = bool(installationSafety->pending());
        return;
    }
    if (startFailure) {
        presentAlert(*startFailure, QString(), QStringLiteral("ОК"));
        return;
    }
    if (updateEngine)
        updateEngine->checkForUpdates();
}

void UpdateController::setAutomaticChecks(bool value) {
    if (updateEngine)
        updateEngine->setAutomaticallyChecksForUpdates(value);
}

bool UpdateController::mayTerminateForUpdate() {
    // Quitting is free when no installation was requested, or when one was and nothing blocks it
    // any more.
    if (!installationSafety->installationRequested || installationSafety->canInstall())
        return true;
    showBlocked(installationSafety->blockers());
    return false;
}

void UpdateController::showBlocked(const QStringList& reasons) {
    hasPendingInstallation = bool(installationSafety->pending());
    // The alert is modal and runs an event loop, so another refusal can arrive while it is open.
    // That one only refreshes the pending flag and opens no second alert.
    if (presentingBlock)
        return;
    presentingBlock = true;
    QPointer<UpdateController> self(this);
    presentAlert(QStringLiteral("Сначала завершите текущую работу"),
                 reasons.join(u'\n') +
                     QStringLiteral("\n\nСохраните проект и повторите установку через меню "
                                    "«Тромбалка»."),
                 QStringLiteral("Продолжить работу"));
    // The controller may have been destroyed while the alert was open; no member may be touched
    // then.
    if (!self)
        return;
    showCurrentWork();
    presentingBlock = false;
}

std::optional<QString> UpdateController::feedURLString() {
    if (!channel)
        return std::nullopt;
    return channel->feedURL.toString(QUrl::FullyEncoded);
}

// Refuses the release by throwing; returning lets the updater go on.
void UpdateController::mayProceedWithUpdate(const UpdateFeedItem& item) {
    if (!channel)
        throw UpdatePolicyError(UpdatePolicyError::Case::configuration);
    channel->validate(item.displayVersion, item.majorUpgrade, item.archiveURL);
}

bool UpdateController::shouldPostponeRelaunch(const UpdateFeedItem&,
                                              std::function<void()> install) {
    // False lets the updater relaunch by itself. Otherwise `install` is kept and the user is
    // alerted before this returns true.
    if (installationSafety->canInstall())
        return false;
    installationSafety->performWhenSafe(std::move(install));
    hasPendingInstallation = true;
    return true;
}

bool UpdateController::shouldRelaunchApplication() {
    return installationSafety->canInstall();
}

void UpdateController::didAbortWithError(const std::exception&) {
    // Forgets the held step and the request, so an aborted update no longer stands in the way of
    // quitting.
    installationSafety->cancel();
    hasPendingInstallation = false;
}

} // namespace morvane
