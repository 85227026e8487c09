/*
 * Binds the replaceable operations to the real ones: the folder inspection, registry, preparation
 * and machine check of the current user.
 */
#include "speech/SpeechRuntimeServices.h"

#include "speech/GigaAMEnvironment.h"
#include "speech/SpeechRuntime.h"

namespace morvane {

namespace {

QCoro::Task<GigaAMInspection> inspectUserFolders(std::optional<QString> preferredPython,
                                                 CancellationTokenPtr token) {
    // The environment lives in this coroutine's frame, so it outlasts the inspection awaited on
    // it.
    const GigaAMEnvironment environment;
    co_return co_await environment.inspect(std::move(preferredPython), std::nullopt,
                                           std::move(token));
}

// Wraps detect because a pointer to it would still take three parameters: default arguments are
// not part of a function's type. Being no coroutine itself, it passes detect's task straight on.
QCoro::Task<MachineSetupStatus> detectMachine(std::optional<QString> runtime,
                                              CancellationTokenPtr token) {
    return MachineSetupService::detect(std::move(runtime), std::move(token));
}

} // namespace

SpeechRuntimeServices SpeechRuntimeServices::system() {
    return {
        .inspect = &inspectUserFolders,
        .remember =
            [](const GigaAMInstallation& installation) {
                GigaAMEnvironment().remember(installation);
            },
        .install = &SpeechRuntime::install,
        .prepareModel = &SpeechRuntime::prepareModel,
        .detect = &detectMachine,
        .machineSetup = [](std::optional<QString> runtime) { return MachineSetupService(runtime); },
        .runtimeReady = &SpeechRuntime::runtimeReady,
        .defaultRuntimeURL = &SpeechRuntime::defaultRuntimeURL,
    };
}

} // namespace morvane
