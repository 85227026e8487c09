#pragma once

#include "platform/Json.h"

#include <QString>

#include <array>
#include <utility>

namespace morvane {

// The scale animation of a media overlay coming in and, as its exit animation, going out.
enum class VideoMediaEntrance { none, smooth, bounce };

template <> struct EnumNames<VideoMediaEntrance> {
    static constexpr std::array values{std::pair{VideoMediaEntrance::none, "none"},
                                       std::pair{VideoMediaEntrance::smooth, "smooth"},
                                       std::pair{VideoMediaEntrance::bounce, "bounce"}};
};

QString videoMediaEntranceTitle(VideoMediaEntrance entrance);

} // namespace morvane
