/*
 * Defines the camera window's outlines with the names they have in JSON; renaming one would leave
 * stored tracks with an unknown value.
 */
#pragma once

#include "platform/Json.h"

#include <QString>

#include <array>
#include <utility>

namespace morvane {

// The outline of the camera window.
enum class WebcamShape { circle, rectangle };

template <> struct EnumNames<WebcamShape> {
    static constexpr std::array values{std::pair{WebcamShape::circle, "circle"},
                                       std::pair{WebcamShape::rectangle, "rectangle"}};
};

QString webcamShapeTitle(WebcamShape shape);

} // namespace morvane
