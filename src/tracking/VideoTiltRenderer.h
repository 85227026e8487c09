#pragma once

#include "tools/TrackingFrameStamp.h"

#include <QImage>
#include <QString>

#include <array>
#include <cstdint>
#include <span>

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

// The larger of the two weighted angles, signed; a tie goes to the horizontal one.
double angle(const VideoAutoZoom& zoom, double at);

// The zoom's tilt at a time for a picture of the given size in pixels, enlarged to cover the
// canvas when the tilt asks to fill it.
Matrix normalizedMatrix(double width, double height, const VideoAutoZoom& zoom, double at);

// A turn about one axis through the picture's centre: for a positive horizontal angle the left
// edge grows and the right edge shrinks.
Matrix normalizedMatrix(double width, double height, double angle, bool vertical, bool fillSpace);

// The picture tilted by the zoom at a time: its corners moved by the zoom's matrix, the rest
// black when `opaque`, else transparent. The picture itself while the dominant angle is within
// 1e-9 of 0 (the ends of the ramps draw nothing) or the picture is empty.
QImage image(const QImage& picture, const VideoAutoZoom& zoom, double at, bool opaque);

// The export's tilt filter of a width × height picture for the frames of `frames` (in
// presentation order; the filter's own frame counter picks the entry): padded by 2 black pixels
// on every side, its corners moved by a per-frame "perspective", cut back to the picture. At
// each frame only the first enabled zoom active then tilts. The corner expressions change only
// where the tilt does, so a still tilt or a stretch without zoom costs one value.
QString filter(std::int64_t width, std::int64_t height, std::span<const VideoAutoZoom> zooms,
               std::span<const TrackingFrameStamp> frames);

} // namespace VideoTiltRenderer

} // namespace morvane
