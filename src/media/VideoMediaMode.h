#pragma once

#include "platform/Json.h"

#include <QString>

#include <array>
#include <utility>

namespace morvane {

// How a media overlay is placed.
enum class VideoMediaMode {
    // Over the frame by its centre and width.
    pip,
    // Filling its canvas (`canvasViewport`, else the whole frame).
    fullFrame,
    // Filling the frame region given by its `viewport`.
    block
};

template <> struct EnumNames<VideoMediaMode> {
    static constexpr std::array values{std::pair{VideoMediaMode::pip, "pip"},
                                       std::pair{VideoMediaMode::fullFrame, "fullFrame"},
                                       std::pair{VideoMediaMode::block, "block"}};
};

QString videoMediaModeTitle(VideoMediaMode mode);

} // namespace morvane
