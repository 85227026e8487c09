#include "support/SpeechServicesStandIn.h"

#include "speech/GigaAMSetupError.h"

#include <QCoroTimer>

#include <algorithm>
#include <chrono>

namespace morvane::test {

using namespace std::chrono_literals;

QCoro::Task<> SpeechServicesStandIn::Gate::pass() const {
    // The flag is read again every 5 ms, so a closed gate needs a running event loop to notice
    // that it was opened.
    while (closed)
        co_await QCoro::sleepFor(5ms);
}

void SpeechServicesStandIn::release() {
    for (Gate* gate : {&inspectGate, &detectGate, &speechGate})
        gate->closed = false;
}

SpeechRuntimeServices SpeechServicesStandIn::services() {
    // The inspect and detect lambdas are coroutines that read their captured pointer after
    // waiting, so these function objects must be kept until their tasks end.
    return {
        .inspect = [this](std::optional<QString> python,
                          CancellationTokenPtr) -> QCoro::Task<GigaAMInspection> {
            // Noted before the gate, so a test can see the request while it is held.
            calls << QStringLiteral("inspect ") + python.value_or(QStringLiteral("-"));
            co_await inspectGate.pass();
            const auto found = inspections.find(python.value_or(QString()));
            co_return found != inspections.end() ? found->second : GigaAMInspection{};
        },
        .remember =
            [this](const GigaAMInstallation& pair) {
                calls << QStringLiteral("remember ") + pair.python;
            },
        .install = [this](std::optional<QString>, MachineSetupService::ProgressHandler progress,
                          CancellationTokenPtr token) { return install(progress, token); },
        .prepareModel = [this](QString runtime, MachineSetupService::ProgressHandler,
                               CancellationTokenPtr) -> QCoro::Task<> {
            calls << QStringLiteral("prepare ") + runtime;
            co_return;
        },
        .detect = [this](std::optional<QString> runtime,
                         CancellationTokenPtr token) -> QCoro::Task<MachineSetupStatus> {
            calls << QStringLiteral("detect ") + runtime.value_or(QStringLiteral("-"));
            co_await detectGate.pass();
            // Checked after the gate, so a cancellation made during the wait wins over the set
            // answer.
            token->checkCancellation();
            if (detections.empty())
                throw GigaAMSetupError(checkFailure);
            // Copied before the pop, which destroys the front element.
            MachineSetupStatus next = detections.front();
            if (detections.size() > 1)
                detections.pop_front();
            co_return next;
        },
        .machineSetup = [this](std::optional<QString>) { return setup(); },
        .runtimeReady = [](const QString&) { return false; },
        .defaultRuntimeURL = [] { return QString(); },
    };
}

QCoro::Task<QString> SpeechServicesStandIn::install(MachineSetupService::ProgressHandler progress,
                                                    CancellationTokenPtr token) {
    calls << QStringLiteral("install");
    for (const double value : installProgress)
        progress(value);
    // Kept so that a test can report progress after the step has moved on or ended.
    lateProgress = progress;
    co_await speechGate.pass();
    // A set failure comes before the cancellation check, so it is thrown even when the job was
    // also cancelled.
    if (speechFailure)
        throw GigaAMSetupError(*speechFailure);
    token->checkCancellation();
    co_return preparedPython;
}

MachineSetupService SpeechServicesStandIn::setup() {
    // The service's own inspect, install and model steps are all replaced below before it is
    // returned.
    MachineSetupService service(std::nullopt);
    service.inspect = [this](CancellationTokenPtr) -> QCoro::Task<MachineSetupStatus> {
        // A copy: QCoro moves out of a returned reference.
        co_return MachineSetupStatus(installStatuses.at(
            std::min<std::size_t>(installInspections++, installStatuses.size() - 1)));
    };
    // This does not recurse, because services() only stores the lambda that calls setup().
    const SpeechRuntimeServices own = services();
    service.installGigaAM = own.install;
    service.prepareModel = own.prepareModel;
    return service;
}

} // namespace morvane::test
