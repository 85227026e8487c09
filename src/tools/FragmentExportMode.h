#pragma once

#include "platform/Json.h"

#include <QString>

#include <array>
#include <optional>

namespace morvane {

// Whether several fragments are written as separate files or joined into one file. Stored by
// its raw value.
enum class FragmentExportMode { separate, joined };

template <> struct EnumNames<FragmentExportMode> {
    static constexpr std::array values{std::pair{FragmentExportMode::separate, "separate"},
                                       std::pair{FragmentExportMode::joined, "joined"}};
};

inline constexpr std::array allFragmentExportModes{FragmentExportMode::separate,
                                                   FragmentExportMode::joined};

QString rawValue(FragmentExportMode mode);
QString title(FragmentExportMode mode);
// Exact, case-sensitive; any other text is no mode.
std::optional<FragmentExportMode> fragmentExportModeFromRawValue(const QString& text);

} // namespace morvane
