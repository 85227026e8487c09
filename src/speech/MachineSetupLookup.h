#pragma once

#include "speech/GigaAMEnvironment.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace morvane {

// Where the machine check looks: how a program is found by name and the speech folders it
// inspects. The check's tests point it at folders of their own.
struct MachineSetupLookup {
    std::function<std::optional<QString>(const QString& name)> locateExecutable;
    GigaAMEnvironment environment;

    // ToolLocator and the current user's speech folders.
    static MachineSetupLookup system();
};

} // namespace morvane
