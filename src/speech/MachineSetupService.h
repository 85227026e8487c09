#pragma once

#include "platform/CancellationToken.h"
#include "speech/MachineSetupLookup.h"
#include "speech/MachineSetupStatus.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace morvane {

// Finds out what of the editor's outside needs this computer has (detect) and installs what is
// missing (install): the speech runtime and model, once FFmpeg, which comes from the system's
// packages, is there. A value of three replaceable operations; tests put their own in place of
// the ones that start programs. GUI thread.
class MachineSetupService {
public:
    using ProgressHandler = std::function<void(double fraction)>;
    // The text of the stage now starting.
    using StageHandler = std::function<void(const QString& stage)>;

    using Inspect = std::function<QCoro::Task<MachineSetupStatus>(CancellationTokenPtr token)>;
    // Prepares a runtime and the model with a preferred Python; gives the runtime's Python.
    using InstallGigaAM = std::function<QCoro::Task<QString>(
        std::optional<QString> python, ProgressHandler onProgress, CancellationTokenPtr token)>;
    using PrepareModel = std::function<QCoro::Task<>(QString runtime, ProgressHandler onProgress,
                                                     CancellationTokenPtr token)>;

    // detect with `runtime`, and the speech runtime's install and prepareModel.
    explicit MachineSetupService(std::optional<QString> runtime);

    Inspect inspect;
    InstallGigaAM installGigaAM;
    PrepareModel prepareModel;

    // Every probe of the check ends after this many seconds at most; one that does not counts
    // as missing.
    static constexpr int probeTimeLimit = 15;
    // Why nothing can be installed: the video tools are missing; they come from the system's
    // packages.
    static const QString mediaToolsMissingMessage;
    // The command that installs the video tools with the system's package manager.
    static const QString packageManagerCommand;

    // The state of the machine: ffmpeg and ffprobe (each run with "-version"), the speech
    // runtime and model that inspection finds with `runtime` preferred and, only without a
    // runtime, a system Python 3.11 or 3.12. A probe that cannot start, fails, times out or is
    // cancelled counts as missing; cancellation then ends the check (CancelledError) at its
    // next step. Throws the inspection's errors.
    static QCoro::Task<MachineSetupStatus>
    detect(std::optional<QString> runtime, CancellationTokenPtr token,
           MachineSetupLookup lookup = MachineSetupLookup::system());

    // Installs what `inspect` finds missing, a runtime or the model, once the video tools are
    // there (else GigaAMSetupError with mediaToolsMissingMessage). `onStage` runs on this
    // thread; `onProgress` is handed to the speech steps. Gives the runtime's Python.
    // Throws GigaAMSetupError, the operations' errors unchanged and CancelledError. The
    // service must outlive the task.
    QCoro::Task<QString> install(StageHandler onStage, ProgressHandler onProgress,
                                 CancellationTokenPtr token) const;

private:
    // Runs `program` with a time limit of probeTimeLimit; true when it ends with code 0.
    static QCoro::Task<bool> probe(QString program, QStringList arguments,
                                   CancellationTokenPtr token);
};

} // namespace morvane
