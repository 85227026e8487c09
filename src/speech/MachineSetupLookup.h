#pragma once

#include "speech/GigaAMEnvironment.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace morvane {

// Where the machine check looks: how a program is found by name, Homebrew's usual places and
// the speech folders it inspects. The check's tests point it at folders of their own.
struct MachineSetupLookup {
    std::function<std::optional<QString>(const QString& name)> locateExecutable;
    // Where Homebrew's `brew` lives when no search by name finds it.
    QStringList homebrewPlaces;
    GigaAMEnvironment environment;

    // ToolLocator, Homebrew's Linux places ("/home/linuxbrew/.linuxbrew/bin/brew" and
    // "~/.linuxbrew/bin/brew") and the current user's speech folders.
    static MachineSetupLookup system();

    std::optional<QString> locateBrew() const;
    // `name` as locateExecutable finds it; else, with Homebrew found, "<prefix>/bin/<name>"
    // when that is an executable file, the prefix being the folder above brew's own.
    std::optional<QString> locateTool(const QString& name,
                                      const std::optional<QString>& brew) const;
};

} // namespace morvane
