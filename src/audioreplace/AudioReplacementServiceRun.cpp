#include "audioreplace/AudioReplacementServiceInternal.h"

#include "core/MorvaneError.h"
#include "tools/ProcessRunner.h"

#include <QFileInfo>

namespace morvane::AudioReplacementService {

QCoro::Task<ProcessResult> run(QString executable, QStringList arguments,
                               CancellationTokenPtr token) {
    const ProcessResult result = co_await ProcessRunner::run(executable, arguments, token);
    // A program stopped for a cancellation usually ends with a failure status of its own.
    token->checkCancellation();
    if (result.terminationStatus != 0)
        throw MorvaneError::processFailed(QFileInfo(executable).fileName(),
                                          result.terminationStatus, result.standardErrorString());
    co_return result;
}

} // namespace morvane::AudioReplacementService
