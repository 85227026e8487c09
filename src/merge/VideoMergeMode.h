#pragma once

#include "platform/Json.h"

#include <QString>

#include <array>
#include <utility>

namespace morvane {

// How a list of videos is joined, as the user asks for it. `automatic` is only ever asked for:
// a built plan resolves it to `lossless` (stream copy) or `compatible` (a re-encode).
enum class VideoMergeMode { automatic, lossless, compatible };

template <> struct EnumNames<VideoMergeMode> {
    static constexpr std::array values{std::pair{VideoMergeMode::automatic, "automatic"},
                                       std::pair{VideoMergeMode::lossless, "lossless"},
                                       std::pair{VideoMergeMode::compatible, "compatible"}};
};

namespace VideoMergeModes {

// Every mode in the order the join window offers them.
inline constexpr std::array allCases{VideoMergeMode::automatic, VideoMergeMode::lossless,
                                     VideoMergeMode::compatible};

QString title(VideoMergeMode mode);

} // namespace VideoMergeModes

} // namespace morvane
