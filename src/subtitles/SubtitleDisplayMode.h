#pragma once

#include "platform/Json.h"

#include <QString>

#include <array>
#include <optional>

namespace morvane {

// Whether a subtitle line is shown whole or one spoken word at a time. Stored by its raw
// value, which is also its id.
enum class SubtitleDisplayMode { sentence, word };

template <> struct EnumNames<SubtitleDisplayMode> {
    static constexpr std::array values{std::pair{SubtitleDisplayMode::sentence, "sentence"},
                                       std::pair{SubtitleDisplayMode::word, "word"}};
};

inline constexpr std::array allSubtitleDisplayModes{SubtitleDisplayMode::sentence,
                                                    SubtitleDisplayMode::word};

QString rawValue(SubtitleDisplayMode mode);
QString title(SubtitleDisplayMode mode);
// Exact, case-sensitive; any other text is no mode.
std::optional<SubtitleDisplayMode> subtitleDisplayModeFromRawValue(const QString& text);

} // namespace morvane
