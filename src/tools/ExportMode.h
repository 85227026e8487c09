#pragma once

#include "platform/Json.h"

#include <QString>

#include <array>
#include <optional>

namespace morvane {

// How one fragment is written: a stream copy of the source's own codecs, or a re-encode with
// exact boundaries. Stored by its raw value; the raw value is also its id.
enum class ExportMode { lossless, precise };

template <> struct EnumNames<ExportMode> {
    static constexpr std::array values{std::pair{ExportMode::lossless, "lossless"},
                                       std::pair{ExportMode::precise, "precise"}};
};

inline constexpr std::array allExportModes{ExportMode::lossless, ExportMode::precise};

QString rawValue(ExportMode mode);
QString title(ExportMode mode);
// The line under the title in the export settings ("detail" would clash with the
// namespace of the JSON reader's helpers).
QString detailText(ExportMode mode);
// Exact, case-sensitive; any other text is no mode.
std::optional<ExportMode> exportModeFromRawValue(const QString& text);

} // namespace morvane
