#include "speech/MachineSetupLookup.h"

#include "tools/ToolLocator.h"

#include <QDir>
#include <QFileInfo>

namespace morvane {

MachineSetupLookup MachineSetupLookup::system() {
    return {
        .locateExecutable = &ToolLocator::locateExecutable,
        .homebrewPlaces = {QStringLiteral("/home/linuxbrew/.linuxbrew/bin/brew"),
                           QDir::homePath() + QStringLiteral("/.linuxbrew/bin/brew")},
        .environment = GigaAMEnvironment(),
    };
}

std::optional<QString> MachineSetupLookup::locateBrew() const {
    if (std::optional<QString> found = locateExecutable(QStringLiteral("brew")))
        return found;
    return ToolLocator::firstExecutable(homebrewPlaces);
}

std::optional<QString> MachineSetupLookup::locateTool(const QString& name,
                                                      const std::optional<QString>& brew) const {
    if (std::optional<QString> found = locateExecutable(name))
        return found;
    if (!brew)
        return std::nullopt;
    const QString prefix = QDir::cleanPath(QFileInfo(*brew).absolutePath() + QStringLiteral("/.."));
    return ToolLocator::firstExecutable({prefix + QStringLiteral("/bin/") + name});
}

} // namespace morvane
