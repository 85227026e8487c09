/*
 * Carries the program and reason of a failed start and words them as one Russian sentence.
 */
#include "tools/ProcessLaunchError.h"

namespace morvane {

ProcessLaunchError::ProcessLaunchError(QString executable, QString reason)
    : program(std::move(executable)), why(std::move(reason)) {}

QString ProcessLaunchError::errorDescription() const {
    // One arg() call fills both places, so a "%2" inside the program's path stays as it is.
    return QStringLiteral("Не удалось запустить %1: %2").arg(program, why);
}

} // namespace morvane
