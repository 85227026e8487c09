/*
 * Turns a mode into its stored raw value and back, and into the Russian title shown to the user.
 */
#include "tools/FragmentExportMode.h"

namespace morvane {

QString rawValue(FragmentExportMode mode) {
    return QString::fromUtf8(enumName(mode));
}

QString title(FragmentExportMode mode) {
    switch (mode) {
    case FragmentExportMode::separate:
        return QStringLiteral("Отдельные файлы");
    case FragmentExportMode::joined:
        return QStringLiteral("Один ролик");
    }
    // Reached only by a value outside the enumeration, which gets an empty title.
    return {};
}

std::optional<FragmentExportMode> fragmentExportModeFromRawValue(const QString& text) {
    return enumFromName<FragmentExportMode>(text.toStdString());
}

} // namespace morvane
