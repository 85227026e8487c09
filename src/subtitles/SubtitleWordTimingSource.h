#pragma once

#include "platform/Json.h"

#include <QString>

#include <array>
#include <optional>

namespace morvane {

// The method that measured a cue's word times. Stored by its raw value.
enum class SubtitleWordTimingSource {
    gigaAMTokenFramesV1 // word times derived from the speech model's token frames
};

template <> struct EnumNames<SubtitleWordTimingSource> {
    static constexpr std::array values{
        std::pair{SubtitleWordTimingSource::gigaAMTokenFramesV1, "gigaAMTokenFramesV1"}};
};

inline constexpr std::array allSubtitleWordTimingSources{
    SubtitleWordTimingSource::gigaAMTokenFramesV1};

QString rawValue(SubtitleWordTimingSource source);
// Exact, case-sensitive; any other text is no source.
std::optional<SubtitleWordTimingSource> subtitleWordTimingSourceFromRawValue(const QString& text);

} // namespace morvane
