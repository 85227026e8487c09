/*
 * Keeps the speech runtime in use and runs the jobs that find, check and install it, from
 * commands, at launch and from the set-up window. Apart from the launch-time look, each job has
 * two tokens: the job's own, whose cancellation means the editor's state must be left alone, and a
 * stop token for the user's cancel, after which the state is still tidied unless closing the
 * window has done so. A flag is raised before each job starts and lowered when it ends; the
 * commands test these flags or the editor's busy state, so the order of lowering a flag and
 * opening the window matters.
 */
#include "speech/editing/SpeechRuntimeEditing.h"

#include "core/UserAlert.h"
#include "editor/EditorActivity.h"
#include "editor/EditorCommandRegistry.h"
#include "editor/EditorViewModel.h"
#include "platform/CancelledError.h"
#include "platform/ErrorDescription.h"
#include "platform/UserDefaults.h"
#include "platform/WorkerTask.h"
#include "speech/GigaAMSetupError.h"

#include <QFileInfo>
#include <QPointer>

#include <algorithm>

namespace morvane {

namespace {

const QString checkingText = QStringLiteral("Проверяю этот компьютер…");
const QString allReadyText = QStringLiteral("Всё готово к работе");
const QString setupNeededText = QStringLiteral("Нужна первая подготовка");

} // namespace

SpeechRuntimeEditing::SpeechRuntimeEditing(EditorContext& editorContext,
                                           SpeechRuntimeServices runtimeServices)
    : gigaRuntimeURL(&editorContext.notifications, Topic::document),
      isDownloadingSubtitleModel(&editorContext.notifications, Topic::jobs, false),
      showsMachineSetup(&editorContext.notifications, Topic::jobs, false),
      isSettingUpMachine(&editorContext.notifications, Topic::jobs, false),
      isCheckingMachineSetup(&editorContext.notifications, Topic::jobs, false),
      machineSetupStatus(&editorContext.notifications, Topic::jobs),
      machineSetupStage(&editorContext.notifications, Topic::jobs),
      machineSetupProgress(&editorContext.notifications, Topic::jobs, 0.0),
      machineSetupError(&editorContext.notifications, Topic::jobs),
      machineSetupCancelRequested(&editorContext.notifications, Topic::jobs, false),
      isDiscoveringGigaAM(&editorContext.notifications, Topic::jobs, false),
      services(std::move(runtimeServices)), context(editorContext) {
    const std::shared_ptr<UserDefaults>& preferences = context.document.userDefaults();
    const std::optional<QString> remembered =
        preferences ? preferences->string(UserDefaults::gigaRuntimePath) : std::nullopt;
    // A remembered runtime that is no longer ready gives way to the default one, and with neither
    // ready the value stays absent. The value is assigned directly, not through setGigaRuntime, so
    // starting the editor does not overwrite the stored choice.
    if (remembered && services.runtimeReady(*remembered)) {
        gigaRuntimeURL = *remembered;
    } else if (const QString fallback = services.defaultRuntimeURL();
               services.runtimeReady(fallback)) {
        gigaRuntimeURL = fallback;
    }

    // The activity reads each flag through its function when asked. The launch-time look is not
    // registered here, so its flag adds no job to the activity.
    EditorActivity& activity = context.activity;
    activity.add(EditorActivity::Kind::job, QStringLiteral("isDownloadingSubtitleModel"),
                 [this] { return isDownloadingSubtitleModel.get(); });
    activity.add(EditorActivity::Kind::job, QStringLiteral("isSettingUpMachine"),
                 [this] { return isSettingUpMachine.get(); });
    activity.add(EditorActivity::Kind::job, QStringLiteral("isCheckingMachineSetup"),
                 [this] { return isCheckingMachineSetup.get(); });
    activity.add(EditorActivity::Kind::modal, QStringLiteral("showsMachineSetup"),
                 [this] { return showsMachineSetup.get(); });
    context.commands.add({QStringLiteral("machineSetup"),
                          QStringLiteral("Подготовить этот компьютер…"),
                          {},
                          [this] { return !context.document.isBusy(); },
                          [this] { presentMachineSetup(); }});
    // The switch is read when the hook runs, so it can still be changed after construction.
    context.commands.discoverGigaAMOnLaunch = [this] {
        if (discoversAtLaunch)
            discoverGigaAMOnLaunch();
    };

    // Closing the editor while the set-up window shows without installing only closes that
    // window (a check in progress is abandoned); an installation keeps the editor busy.
    activity.addCloseCheck([this] {
        if (!showsMachineSetup || isSettingUpMachine)
            return false;
        dismissMachineSetup();
        return true;
    });
}

// ---------------------------------------------------------------------------------------------
// The runtime in use

void SpeechRuntimeEditing::setGigaRuntime(const QString& python) {
    gigaRuntimeURL = python;
    if (storesSettings())
        context.document.userDefaults()->setString(UserDefaults::gigaRuntimePath, python);
}

// Preferences stand for permission to keep anything: without them neither the runtime's path nor
// the shared registry is written.
bool SpeechRuntimeEditing::storesSettings() const {
    return context.document.userDefaults() != nullptr;
}

void SpeechRuntimeEditing::rememberInstallation(const GigaAMInstallation& installation) {
    if (!storesSettings())
        return;
    try {
        services.remember(installation);
    } catch (const std::exception&) {
        // The pair is still used; only the shared registry does not list it.
    }
}

// Transcription belongs to another part of the editor, so it is recognised by the name its job is
// registered under; renaming it there would make this answer false.
bool SpeechRuntimeEditing::isTranscribing() const {
    return context.activity.active(EditorActivity::Kind::job)
        .contains(QStringLiteral("isTranscribing"));
}

// Moves each value to the GUI thread, where `apply` may change observable state. Because the call
// is queued, it can run after its job has finished; the callers therefore test their flag inside
// `apply`.
std::function<void(double)>
SpeechRuntimeEditing::queuedProgress(std::function<void(double)> apply) {
    QPointer<ObservableObject> owner(&context.notifications);
    return [owner, apply = std::move(apply)](double value) {
        postToGuiThread(owner, [apply, value] { apply(value); });
    };
}

// ---------------------------------------------------------------------------------------------
// Choosing a runtime folder and preparing the model

void SpeechRuntimeEditing::chooseGigaRuntime() {
    EditorViewModel& editor = context.document;
    if (editor.isBusy())
        return;
    const std::optional<QString> folder =
        editor.dialogs.chooseFolder(QStringLiteral("Локальная среда распознавания речи"));
    if (!folder || folder->isEmpty())
        return;
    // Choosing "/home/me/venv" checks "/home/me/venv/bin/python3". This test is quick and looks at
    // the file alone; whether the speech components are there is left to the inspection.
    const QString python = *folder + QStringLiteral("/bin/python3");
    const QFileInfo file(python);
    if (!file.isFile() || !file.isExecutable()) {
        editor.presentAlert(UserAlert(
            QStringLiteral("Среда не подходит"),
            QStringLiteral("Выберите папку venv с bin/python3 и установленными компонентами "
                           "распознавания речи.")));
        return;
    }
    isDownloadingSubtitleModel = true;
    editor.reportOperation(QStringLiteral("Проверяю выбранную среду распознавания речи…"));
    // Each run gets a new stop token, so an earlier cancel does not carry over. The member lets
    // the cancel command reach the current run, while the coroutine works with its own copy.
    const CancellationTokenPtr stop = subtitleModelStop = CancellationToken::create();
    context.jobs.start(subtitleModelSlot, [this, python, stop](CancellationTokenPtr token) {
        return runFolderCheck(python, stop, std::move(token));
    });
}

QCoro::Task<> SpeechRuntimeEditing::runFolderCheck(QString python, CancellationTokenPtr stop,
                                                   CancellationTokenPtr token) {
    // Forwards the end of the job to the stop token, which is the one the inspection watches.
    // Nothing goes the other way, so a user's stop leaves `token` uncancelled and the code below
    // can tell the two apart.
    const CancellationToken::Subscription teardown = token->onCancel([stop] { stop->cancel(); });
    EditorViewModel& editor = context.document;
    try {
        const GigaAMInspection inspection = co_await services.inspect(python, stop);
        if (token->isCancelled())
            co_return;
        // The inspection may return normally although a stop was asked for meanwhile; throwing
        // here keeps its result from being adopted.
        stop->checkCancellation();
        if (const std::optional<GigaAMInstallation> installation = inspection.installation()) {
            rememberInstallation(*installation);
            setGigaRuntime(installation->python);
            editor.reportOperation(QStringLiteral(
                "Найдена готовая модель распознавания речи · загрузка не требуется"));
            isDownloadingSubtitleModel = false;
        } else {
            // A Python found without a complete pair is still taken into use, so the check that
            // the set-up window starts will prefer it.
            if (inspection.python)
                setGigaRuntime(*inspection.python);
            // Lowered before the window is asked for: presentMachineSetup does nothing while the
            // editor is busy, and this flag is registered as a job.
            isDownloadingSubtitleModel = false;
            presentMachineSetup();
        }
    } catch (const CancelledError&) {
        if (token->isCancelled())
            co_return;
        editor.reportOperation(QStringLiteral("Проверка остановлена"));
        isDownloadingSubtitleModel = false;
    } catch (const std::exception& error) {
        if (token->isCancelled())
            co_return;
        editor.presentAlert(UserAlert(QStringLiteral("Среда не проверена"), describeError(error)));
        isDownloadingSubtitleModel = false;
    }
}

void SpeechRuntimeEditing::downloadSubtitleModel() {
    prepareSubtitleEnvironment(std::nullopt);
}

// With a runtime given, the model is prepared for it; without one, a runtime is installed as well.
// Does nothing while the editor is busy.
void SpeechRuntimeEditing::prepareSubtitleEnvironment(std::optional<QString> runtime) {
    EditorViewModel& editor = context.document;
    if (editor.isBusy())
        return;
    isDownloadingSubtitleModel = true;
    editor.reportProgress(0.0);
    editor.reportOperation(
        QStringLiteral("Устанавливаю модель распознавания речи · первая подготовка…"));
    const CancellationTokenPtr stop = subtitleModelStop = CancellationToken::create();
    context.jobs.start(subtitleModelSlot, [this, runtime, stop](CancellationTokenPtr token) {
        return runPreparation(runtime, stop, std::move(token));
    });
}

QCoro::Task<> SpeechRuntimeEditing::runPreparation(std::optional<QString> runtime,
                                                   CancellationTokenPtr stop,
                                                   CancellationTokenPtr token) {
    const CancellationToken::Subscription teardown = token->onCancel([stop] { stop->cancel(); });
    EditorViewModel& editor = context.document;
    const auto onProgress = queuedProgress([this](double value) {
        // Drops values still queued when the run has ended, which would otherwise move the
        // progress after its final report.
        if (isDownloadingSubtitleModel)
            context.document.raiseProgress(value);
    });
    try {
        QString python;
        // prepareModel gives no path back, so the runtime passed in stays the one in use; install
        // reports the Python it prepared.
        if (runtime) {
            co_await services.prepareModel(*runtime, onProgress, stop);
            python = *runtime;
        } else {
            python = co_await services.install(std::nullopt, onProgress, stop);
        }
        if (token->isCancelled())
            co_return;
        // A stop during the last step ends as cancelled, before the runtime is stored or success
        // reported.
        stop->checkCancellation();
        setGigaRuntime(python);
        editor.reportOperation(QStringLiteral("Модель распознавания речи готова"));
        editor.reportProgress(1.0);
    } catch (const CancelledError&) {
        if (token->isCancelled())
            co_return;
        editor.reportOperation(QStringLiteral("Установка отменена"));
    } catch (const std::exception& error) {
        if (token->isCancelled())
            co_return;
        // Once a stop has been asked for, a step may fail with an error of another kind; that is
        // no news to the user and shows no alert.
        if (!stop->isCancelled())
            editor.presentAlert(UserAlert(
                QStringLiteral("Модель распознавания речи не установлена"), describeError(error)));
    }
    // Success, stop and failure all meet here. The early returns skip it because the job has been
    // ended from outside.
    isDownloadingSubtitleModel = false;
}

// This merely asks. The flag stays raised until the running coroutine notices the stop and
// finishes, so the editor does not count the work as over too early.
void SpeechRuntimeEditing::cancelSubtitleModel() {
    if (subtitleModelStop)
        subtitleModelStop->cancel();
}

void SpeechRuntimeEditing::clearDocument() {
    cancelSubtitleModel();
}

// ---------------------------------------------------------------------------------------------
// The launch-time look

void SpeechRuntimeEditing::discoverGigaAMOnLaunch() {
    // The look starts once for this object; later calls return at once, whatever the first one
    // found.
    if (discoveryStarted)
        return;
    discoveryStarted = true;
    // The runtime at the start is kept so that the result can be weighed against the one in use
    // when the look ends.
    const std::optional<QString> start = gigaRuntimeURL;
    isDiscoveringGigaAM = true;
    context.jobs.start(discoverySlot, [this, start](CancellationTokenPtr token) {
        return runDiscovery(start, std::move(token));
    });
}

QCoro::Task<> SpeechRuntimeEditing::runDiscovery(std::optional<QString> start,
                                                 CancellationTokenPtr token) {
    std::optional<GigaAMInspection> inspection;
    try {
        inspection = co_await services.inspect(start, token);
    } catch (const std::exception&) {
        // Nothing found: the set-up window offers to install.
    }
    // Only the model's end cancels the look, and then nothing of it may be touched.
    if (token->isCancelled())
        co_return;
    // The result counts only while nothing has overtaken it. If the look began with
    // "/a/bin/python3" and the user has since chosen "/b/bin/python3", the choice stays and no
    // window opens; a running transcription likewise keeps its runtime and is not interrupted. A
    // failed look and one without a complete pair both lead to the set-up window.
    if (gigaRuntimeURL.get() == start && !isTranscribing()) {
        const std::optional<GigaAMInstallation> installation =
            inspection ? inspection->installation() : std::nullopt;
        if (installation) {
            rememberInstallation(*installation);
            setGigaRuntime(installation->python);
        } else {
            presentMachineSetup();
        }
    }
    isDiscoveringGigaAM = false;
}

// ---------------------------------------------------------------------------------------------
// The set-up window

void SpeechRuntimeEditing::presentMachineSetup() {
    // Playback is paused and a check started on each opening, so the window does not rely on an
    // earlier state of the machine.
    if (context.document.isBusy())
        return;
    context.document.transport().pauseTransport(false);
    showsMachineSetup = true;
    refreshMachineSetup();
}

// Refused during an installation, which has to be stopped through cancelMachineSetup first.
void SpeechRuntimeEditing::dismissMachineSetup() {
    if (isSettingUpMachine)
        return;
    if (isCheckingMachineSetup) {
        if (machineSetupStop)
            machineSetupStop->cancel();
        // Has to be lowered here: runCheck and runRecheck return without touching any state once
        // their stop token is cancelled, and a flag left raised would make refreshMachineSetup
        // refuse later checks.
        isCheckingMachineSetup = false;
    }
    showsMachineSetup = false;
}

// Replacing the member does not cancel the previous token. It redirects dismissMachineSetup and
// cancelMachineSetup to the newest run, so it is called just before each job in the set-up slot
// starts.
CancellationTokenPtr SpeechRuntimeEditing::renewMachineSetupStop() {
    machineSetupStop = CancellationToken::create();
    return machineSetupStop;
}

void SpeechRuntimeEditing::refreshMachineSetup() {
    // Check, installation and recheck share one job slot and one stop member; the two flags keep a
    // new check from starting over any of them.
    if (isSettingUpMachine || isCheckingMachineSetup)
        return;
    isCheckingMachineSetup = true;
    machineSetupError = std::nullopt;
    machineSetupStage = checkingText;
    const CancellationTokenPtr stop = renewMachineSetupStop();
    context.jobs.start(machineSetupSlot, [this, stop](CancellationTokenPtr token) {
        return runCheck(stop, std::move(token));
    });
}

QCoro::Task<> SpeechRuntimeEditing::runCheck(CancellationTokenPtr stop,
                                             CancellationTokenPtr token) {
    const CancellationToken::Subscription teardown = token->onCancel([stop] { stop->cancel(); });
    std::optional<MachineSetupStatus> status;
    QString failure;
    try {
        status = co_await services.detect(gigaRuntimeURL.get(), stop);
    } catch (const std::exception& error) {
        failure = describeError(error);
    }
    // Abandoned by closing the window (which has reset the state) or by the model's end.
    if (token->isCancelled() || stop->isCancelled())
        co_return;
    if (status) {
        machineSetupStatus = status;
        // A runtime that was found is taken into use and stored even when the model is missing;
        // when none was found, the previous choice stays. The shared registry takes complete pairs
        // only.
        if (status->runtime) {
            if (status->models)
                rememberInstallation({*status->runtime, *status->models});
            setGigaRuntime(*status->runtime);
        }
        context.document.refreshTools();
        machineSetupStage = status->allReady() ? allReadyText : setupNeededText;
    } else {
        // A failed check leaves machineSetupStatus as it was, so the window keeps the last known
        // findings beside the error.
        machineSetupError = failure;
        machineSetupStage = QStringLiteral("Проверка не завершена");
    }
    isCheckingMachineSetup = false;
}

void SpeechRuntimeEditing::installMachineDependencies() {
    // Needs the result of a finished check that found both video tools. After a recheck that
    // failed the status is absent, and this does nothing until another check succeeds.
    if (context.document.isWorking() || !showsMachineSetup || !machineSetupStatus->has_value() ||
        !machineSetupStatus->value().canInstall())
        return;
    isSettingUpMachine = true;
    machineSetupCancelRequested = false;
    machineSetupError = std::nullopt;
    machineSetupProgress = 0.0;
    machineSetupStage = QStringLiteral("Проверяю зависимости…");
    const CancellationTokenPtr stop = renewMachineSetupStop();
    context.jobs.start(machineSetupSlot, [this, stop](CancellationTokenPtr token) {
        return runInstallation(stop, std::move(token));
    });
}

QCoro::Task<> SpeechRuntimeEditing::runInstallation(CancellationTokenPtr stop,
                                                    CancellationTokenPtr token) {
    const CancellationToken::Subscription teardown = token->onCancel([stop] { stop->cancel(); });
    // Held in the coroutine's frame because install requires the service to outlive its task.
    const MachineSetupService service = services.machineSetup(gigaRuntimeURL.get());
    const auto onProgress = queuedProgress([this](double value) {
        if (isSettingUpMachine)
            machineSetupProgress = std::max(machineSetupProgress.get(), value);
    });
    // Stages arrive on this thread and are set directly, without the queue that progress goes
    // through. The token is captured because a stage may be announced after the job was ended.
    const auto onStage = [this, token](const QString& stage) {
        if (!token->isCancelled())
            machineSetupStage = stage;
    };
    bool stopped = false;
    try {
        const QString python = co_await service.install(onStage, onProgress, stop);
        if (token->isCancelled())
            co_return;
        // A stop asked for during the last step still ends as stopped.
        stop->checkCancellation();
        // Stored before the check that follows, so a runtime that was installed stays in use even
        // if that check fails or is stopped.
        setGigaRuntime(python);
        // Success is judged by a fresh look at the machine, not by install having returned.
        const MachineSetupStatus status = co_await services.detect(python, stop);
        if (token->isCancelled())
            co_return;
        // Published before the error below is thrown, so the window can show which part is still
        // missing.
        machineSetupStatus = status;
        if (!status.allReady())
            throw GigaAMSetupError(QStringLiteral(
                "Подготовка закончилась, но не все зависимости доступны. Повторите проверку."));
        machineSetupStage = allReadyText;
        machineSetupProgress = 1.0;
    } catch (const CancelledError&) {
        // Only noted here; the message is set below, after the token shows whether the state may
        // still be touched.
        stopped = true;
    } catch (const std::exception& error) {
        if (!token->isCancelled()) {
            machineSetupError = describeError(error);
            machineSetupStage = QStringLiteral("Подготовка не завершена");
        }
    }
    if (token->isCancelled())
        co_return;
    if (stopped)
        machineSetupStage =
            QStringLiteral("Подготовка остановлена · установленные компоненты сохранены");
    context.document.refreshTools();
    isSettingUpMachine = false;
    // After a stop or a failure part of the work may be done, so the machine is looked at again.
    // The request is tested besides the error because a stop leaves machineSetupError empty.
    // refreshMachineSetup is not used, as it would clear the error and replace the outcome's text
    // with its own. No suspension lies between lowering one flag and raising the other, so no
    // other command on this thread can start a run in between.
    if (machineSetupCancelRequested || machineSetupError->has_value()) {
        isCheckingMachineSetup = true;
        const CancellationTokenPtr recheckStop = renewMachineSetupStop();
        context.jobs.start(machineSetupSlot, [this, recheckStop](CancellationTokenPtr recheck) {
            return runRecheck(recheckStop, std::move(recheck));
        });
    }
}

QCoro::Task<> SpeechRuntimeEditing::runRecheck(CancellationTokenPtr stop,
                                               CancellationTokenPtr token) {
    const CancellationToken::Subscription teardown = token->onCancel([stop] { stop->cancel(); });
    // The outcome of the installation is copied before the check and put back after it, so the
    // user still reads why the set-up ended.
    const std::optional<QString> error = machineSetupError;
    const QString stage = machineSetupStage;
    std::optional<MachineSetupStatus> status;
    try {
        status = co_await services.detect(gigaRuntimeURL.get(), stop);
    } catch (const std::exception&) {
        // The installation's message stays; the rows show nothing as found.
    }
    if (token->isCancelled() || stop->isCancelled())
        co_return;
    // Unlike runCheck, a failed detection clears the status here, since the installation may have
    // changed what the old one described. A runtime that is found is shown but not taken into use.
    machineSetupStatus = status;
    isCheckingMachineSetup = false;
    machineSetupError = error;
    machineSetupStage = stage;
}

void SpeechRuntimeEditing::cancelMachineSetup() {
    if (!isSettingUpMachine)
        return;
    // The request is recorded apart from the token because the installation may finish without
    // noticing the stop; runInstallation then still checks the machine again. isSettingUpMachine
    // stays raised until it ends, and the text set here is replaced by its outcome.
    machineSetupCancelRequested = true;
    if (machineSetupStop)
        machineSetupStop->cancel();
    machineSetupStage = QStringLiteral("Завершаю текущий шаг, затем остановлю подготовку…");
}

} // namespace morvane
