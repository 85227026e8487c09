#pragma once

#include "platform/Json.h"

#include <QPointF>

#include <array>
#include <optional>

namespace morvane {

// The 3D tilt of an auto zoom. `direction` and `degrees` describe a single-axis tilt; the
// explicit axes, when present, override it axis by axis.
struct VideoAutoZoomTilt {
    // left/right turn the picture about its vertical axis, up/down about its horizontal axis.
    enum class Direction { left, right, up, down };

    Direction direction = Direction::right;
    double degrees = 15; // 0…30
    // Enlarge the tilted picture so that it covers the whole canvas.
    bool fillSpace = false;
    std::optional<double> horizontalDegrees; // −30…30, about the vertical axis
    std::optional<double> verticalDegrees;   // −30…30, about the horizontal axis
    std::optional<double> pivotX;            // 0…1, absent: 0.5
    std::optional<double> pivotY;            // 0…1, absent: 0.5

    bool operator==(const VideoAutoZoomTilt&) const = default;

    // Stores both explicit axes and derives the single-axis form from the larger one (a tie
    // goes to the horizontal axis).
    void setAxes(double horizontal, double vertical);

    bool isValid() const;
    double resolvedHorizontalDegrees() const;
    double resolvedVerticalDegrees() const;
    bool hasRotation() const;
    QPointF resolvedPivot() const;
};

template <> struct EnumNames<VideoAutoZoomTilt::Direction> {
    using Direction = VideoAutoZoomTilt::Direction;
    static constexpr std::array values{
        std::pair{Direction::left, "left"}, std::pair{Direction::right, "right"},
        std::pair{Direction::up, "up"}, std::pair{Direction::down, "down"}};
};

void to_json(Json& j, const VideoAutoZoomTilt& tilt);
// Every key is optional: right, 15 degrees, no fill, no explicit axes or pivot.
void from_json(const Json& j, VideoAutoZoomTilt& tilt);

} // namespace morvane
