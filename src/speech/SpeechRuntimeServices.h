#pragma once

#include "platform/CancellationToken.h"
#include "speech/GigaAMInspection.h"
#include "speech/GigaAMInstallation.h"
#include "speech/MachineSetupService.h"
#include "speech/MachineSetupStatus.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace morvane {

// What the editor's speech-runtime commands ask of the machine, each replaceable so that the
// commands' tests stand in for programs, downloads and the user's folders.
struct SpeechRuntimeServices {
    // Looks for a runtime (the preferred Python first) and a model folder.
    using Inspect = std::function<QCoro::Task<GigaAMInspection>(
        std::optional<QString> preferredPython, CancellationTokenPtr token)>;
    using Detect = std::function<QCoro::Task<MachineSetupStatus>(std::optional<QString> runtime,
                                                                 CancellationTokenPtr token)>;

    Inspect inspect;
    // Registers a found pair in the shared registry; throws on failure.
    std::function<void(const GigaAMInstallation& installation)> remember;
    MachineSetupService::InstallGigaAM install;
    MachineSetupService::PrepareModel prepareModel;
    // The machine check.
    Detect detect;
    // The installation service, built for the runtime in use.
    std::function<MachineSetupService(std::optional<QString> runtime)> machineSetup;
    // Readiness of a runtime Python, and the runtime used when none was chosen.
    std::function<bool(const QString& python)> runtimeReady;
    std::function<QString()> defaultRuntimeURL;

    // The current user's speech folders, the real machine check and installation.
    static SpeechRuntimeServices system();
};

} // namespace morvane
