#pragma once

#include "editor/EditorComponent.h"
#include "editor/EditorContext.h"
#include "platform/CancellationToken.h"
#include "platform/ObservableObject.h"
#include "speech/MachineSetupStatus.h"
#include "speech/SpeechRuntimeServices.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace morvane {

// The speech runtime the editor uses and the set-up of this computer, as a part of the editor
// model: which runtime Python recognition runs
// (remembered under "gigaRuntimePath"), the launch-time look for an installed runtime, the
// choice of a runtime folder, the model's preparation with progress in the sidebar, and the
// set-up window's state and commands (check, install what is missing, stop). GUI thread only.
//
// Each long command sets its flag before its job starts and clears it on every path; progress
// reported from any thread is applied on the GUI thread as a maximum, only while the flag that
// owns it is set. Commands refuse quietly: chooseGigaRuntime, presentMachineSetup and the model's
// preparation while the editor is busy (an open set-up window included), refreshMachineSetup
// during a check or installation, installMachineDependencies while anything works, the window is
// closed or the status cannot install.
class SpeechRuntimeEditing : public EditorComponent {
public:
    static inline const QString subtitleModelSlot = QStringLiteral("subtitleModel");
    static inline const QString machineSetupSlot = QStringLiteral("machineSetup");
    static inline const QString discoverySlot = QStringLiteral("gigaDiscovery");

    // Reads the remembered runtime (or the default one) when it is ready.
    explicit SpeechRuntimeEditing(EditorContext& context,
                                  SpeechRuntimeServices services = SpeechRuntimeServices::system());

    // --- Published state ---------------------------------------------------------------
    // The Python executable of the runtime recognition uses.
    Published<std::optional<QString>, SpeechRuntimeEditing> gigaRuntimeURL;
    // A runtime folder's check or the model's preparation runs.
    Published<bool, SpeechRuntimeEditing> isDownloadingSubtitleModel;
    // The set-up window is shown.
    Published<bool, SpeechRuntimeEditing> showsMachineSetup;
    Published<bool, SpeechRuntimeEditing> isSettingUpMachine;
    Published<bool, SpeechRuntimeEditing> isCheckingMachineSetup;
    Published<std::optional<MachineSetupStatus>, SpeechRuntimeEditing> machineSetupStatus;
    Published<QString, SpeechRuntimeEditing> machineSetupStage;
    Published<double, SpeechRuntimeEditing> machineSetupProgress;
    Published<std::optional<QString>, SpeechRuntimeEditing> machineSetupError;
    Published<bool, SpeechRuntimeEditing> machineSetupCancelRequested;
    Published<bool, SpeechRuntimeEditing> isDiscoveringGigaAM;

    // --- Injected -----------------------------------------------------------------------
    SpeechRuntimeServices services;
    // Whether the shell's launch-time call looks for a runtime; the program turns it on, so
    // that tests which build the shell never search the machine unasked.
    bool discoversAtLaunch = false;

    // --- Commands -----------------------------------------------------------------------
    // Asks for a runtime folder, then checks it in the background.
    void chooseGigaRuntime();
    // Pauses playback, shows the set-up window and starts a check.
    void presentMachineSetup();
    // Prepares a runtime and the model with progress in the sidebar.
    void downloadSubtitleModel();
    // Once in the model's life: adopts an installed runtime and model, or opens the set-up
    // window when there are none and nothing else runs.
    void discoverGigaAMOnLaunch();
    void refreshMachineSetup();
    void installMachineDependencies();
    // Asks the installation to stop after the step it is in.
    void cancelMachineSetup();
    // Hides the set-up window; refused while an installation runs. A check that runs is
    // abandoned.
    void dismissMachineSetup();
    // Stops the runtime folder's check or the model's preparation.
    void cancelSubtitleModel();

    void clearDocument() override;

private:
    void setGigaRuntime(const QString& python);
    void prepareSubtitleEnvironment(std::optional<QString> runtime);
    bool isTranscribing() const;
    bool storesSettings() const;
    // Registers a found pair when the editor keeps settings; a failure changes nothing.
    void rememberInstallation(const GigaAMInstallation& installation);
    // A progress callback for any thread that hands each value to `apply` on the GUI thread.
    std::function<void(double)> queuedProgress(std::function<void(double)> apply);
    // A new stop token for the set-up window's job, and the previous one forgotten.
    CancellationTokenPtr renewMachineSetupStop();

    QCoro::Task<> runFolderCheck(QString python, CancellationTokenPtr stop,
                                 CancellationTokenPtr token);
    QCoro::Task<> runPreparation(std::optional<QString> runtime, CancellationTokenPtr stop,
                                 CancellationTokenPtr token);
    QCoro::Task<> runDiscovery(std::optional<QString> start, CancellationTokenPtr token);
    QCoro::Task<> runCheck(CancellationTokenPtr stop, CancellationTokenPtr token);
    QCoro::Task<> runInstallation(CancellationTokenPtr stop, CancellationTokenPtr token);
    // After a stopped or failed installation: refreshes the status, keeping its stage and error.
    QCoro::Task<> runRecheck(CancellationTokenPtr stop, CancellationTokenPtr token);

    EditorContext& context;
    // Stop the folder check or preparation, and the set-up window's check or installation. The
    // job registry's own tokens end the jobs only when the model goes away.
    CancellationTokenPtr subtitleModelStop;
    CancellationTokenPtr machineSetupStop;
    bool discoveryStarted = false;
};

} // namespace morvane
