#pragma once

#include <array>

namespace morvane {

struct VideoAutoZoom;

// The 3D tilt of an auto zoom as geometry: the picture turns about its vertical axis, its
// horizontal axis or both, around a pivot, with a perspective that shrinks the receding side.
// Angles follow the zoom's weight, so the tilt eases in and out with the zoom. Matrices are
// 3 × 3 homographies in row order on coordinates normalised to the picture ((0, 0) top left,
// y downward); the last entry is always 1.
namespace VideoTiltRenderer {

using Matrix = std::array<double, 9>;

struct Angles {
    double horizontal = 0; // radians, about the vertical axis
    double vertical = 0;   // radians, about the horizontal axis
};

// Both 0 when the zoom has no tilt.
Angles angles(const VideoAutoZoom& zoom, double at);

// The zoom's tilt at a time for a picture of the given size in pixels, enlarged to cover the
// canvas when the tilt asks to fill it.
Matrix normalizedMatrix(double width, double height, const VideoAutoZoom& zoom, double at);

// A turn about one axis through the picture's centre: for a positive horizontal angle the left
// edge grows and the right edge shrinks.
Matrix normalizedMatrix(double width, double height, double angle, bool vertical, bool fillSpace);

} // namespace VideoTiltRenderer

} // namespace morvane
