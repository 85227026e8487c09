#pragma once

#include "platform/Json.h"

#include <array>

namespace morvane {

// What an auto zoom acts on: the whole output canvas, or one panel of the 9:16 layout.
enum class VideoAutoZoomScope { fullFrame, panel };

template <> struct EnumNames<VideoAutoZoomScope> {
    static constexpr std::array values{std::pair{VideoAutoZoomScope::fullFrame, "fullFrame"},
                                       std::pair{VideoAutoZoomScope::panel, "panel"}};
};

} // namespace morvane
