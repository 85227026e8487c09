#pragma once

#include "platform/Json.h"

#include <QString>

#include <array>
#include <utility>

namespace morvane {

// How a webcam piece or a reveal shows the camera.
enum class WebcamPresentation {
    // A small window at the inset geometry.
    inset,
    // An enlarged window centred in the frame.
    expanded,
    // The camera fills the frame.
    fullFrame
};

template <> struct EnumNames<WebcamPresentation> {
    static constexpr std::array values{std::pair{WebcamPresentation::inset, "inset"},
                                       std::pair{WebcamPresentation::expanded, "expanded"},
                                       std::pair{WebcamPresentation::fullFrame, "fullFrame"}};
};

QString webcamPresentationTitle(WebcamPresentation presentation);

} // namespace morvane
