#include "audioreplace/AudioReplacementServiceInternal.h"

#include "tools/FFmpegExporter.h"
#include "tools/ProcessRunner.h"

#include <QFileInfo>

namespace morvane::AudioReplacementService {

QCoro::Task<ProcessResult> run(QString executable, QStringList arguments,
                               CancellationTokenPtr token) {
    const ProcessResult result = co_await ProcessRunner::run(executable, arguments, token);
    // A program stopped for a cancellation usually ends with a failure status of its own.
    token->checkCancellation();
    FFmpegExporter::checkFinished(result, QFileInfo(executable).fileName());
    co_return result;
}

} // namespace morvane::AudioReplacementService
