#pragma once

#include "platform/Json.h"

#include <QString>

#include <array>

namespace morvane {

// How the plate behind a text is drawn: a plain colour, or frosted glass (the video behind the
// box blurred).
enum class VideoTextBackgroundMode { color, blur };

template <> struct EnumNames<VideoTextBackgroundMode> {
    static constexpr std::array values{std::pair{VideoTextBackgroundMode::color, "color"},
                                       std::pair{VideoTextBackgroundMode::blur, "blur"}};
};

inline constexpr std::array allVideoTextBackgroundModes{VideoTextBackgroundMode::color,
                                                        VideoTextBackgroundMode::blur};

QString title(VideoTextBackgroundMode mode);

} // namespace morvane
