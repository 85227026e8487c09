/*
 * Wires the machine check to the real tool search and a default-constructed environment.
 */
#include "speech/MachineSetupLookup.h"

#include "tools/ToolLocator.h"

namespace morvane {

MachineSetupLookup MachineSetupLookup::system() {
    return {
        .locateExecutable = &ToolLocator::locateExecutable,
        .environment = GigaAMEnvironment(),
    };
}

} // namespace morvane
