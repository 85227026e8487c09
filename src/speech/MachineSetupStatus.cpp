/*
 * While either video tool is missing, names the one package holding both.
 */
#include "speech/MachineSetupStatus.h"

namespace morvane {

QStringList MachineSetupStatus::requiredFormulae() const {
    if (mediaReady())
        return {};
    return {QStringLiteral("ffmpeg")};
}

} // namespace morvane
