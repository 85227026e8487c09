#pragma once

#include "platform/Json.h"

#include <QString>

#include <array>

namespace morvane {

// What inside a blur box is affected: the whole box, an object mask or a text mask.
enum class VideoBlurMode { rectangle, object, text };

template <> struct EnumNames<VideoBlurMode> {
    static constexpr std::array values{std::pair{VideoBlurMode::rectangle, "rectangle"},
                                       std::pair{VideoBlurMode::object, "object"},
                                       std::pair{VideoBlurMode::text, "text"}};
};

inline constexpr std::array allVideoBlurModes{VideoBlurMode::rectangle, VideoBlurMode::object,
                                              VideoBlurMode::text};

QString title(VideoBlurMode mode);

} // namespace morvane
