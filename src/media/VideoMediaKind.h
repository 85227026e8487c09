#pragma once

#include "platform/Json.h"

#include <array>
#include <utility>

namespace morvane {

// What a media overlay shows: a still picture or a video clip.
enum class VideoMediaKind { image, video };

template <> struct EnumNames<VideoMediaKind> {
    static constexpr std::array values{std::pair{VideoMediaKind::image, "image"},
                                       std::pair{VideoMediaKind::video, "video"}};
};

} // namespace morvane
