#pragma once

#include "speech/MachineSetupService.h"
#include "speech/SpeechRuntimeServices.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <vector>

namespace morvane::test {

// The editor's speech services with stand-ins for the machine: they answer what the test sets,
// wait at the gates it closes and write down what they were asked ("inspect <python>",
// "remember <python>", "install", "prepare <runtime>", "detect <runtime>"; "-" for
// none). The installation is MachineSetupService's own sequence over stand-in steps. The
// services refer to this object: it must outlive every job started with them, so a test opens
// the gates (release()) and lets the jobs end before it goes.
class SpeechServicesStandIn {
public:
    // Holds a stand-in operation, polling on the event loop, until the test opens it.
    struct Gate {
        bool closed = false;
        QCoro::Task<> pass() const;
    };

    static inline const QString checkFailure = QStringLiteral("проверка сломалась");
    static inline const QString preparedPython = QStringLiteral("/prepared/bin/python3");

    SpeechRuntimeServices services();
    // Opens every gate.
    void release();

    // What inspecting finds for a preferred Python ("" for none); nothing for any other.
    std::map<QString, GigaAMInspection> inspections;
    // The checks' answers: each check takes the first, and the last one stays. Without any a
    // check fails with checkFailure.
    std::deque<MachineSetupStatus> detections;
    // What the installation finds, one inspection after another, the last one repeating.
    std::vector<MachineSetupStatus> installStatuses;
    std::size_t installInspections = 0;
    // The progress the speech step reports before its gate, in this order. It then fails with
    // speechFailure, or ends with preparedPython unless it was stopped.
    std::vector<double> installProgress{0.4, 0.3};
    std::optional<QString> speechFailure;
    // The progress handler the last speech step was given.
    MachineSetupService::ProgressHandler lateProgress;
    Gate inspectGate;
    Gate detectGate;
    Gate speechGate;
    QStringList calls;

private:
    QCoro::Task<QString> install(MachineSetupService::ProgressHandler progress,
                                 CancellationTokenPtr token);
    MachineSetupService setup();
};

} // namespace morvane::test
