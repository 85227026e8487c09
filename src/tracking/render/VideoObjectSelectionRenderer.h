#pragma once

#include "platform/CancellationToken.h"
#include "platform/vision/ForegroundInstances.h"
#include "tracking/VideoObjectSelection.h"

#include <QImage>
#include <QRectF>

#include <cstdint>
#include <vector>

namespace morvane {

// Turns a user's object selection into the 8-bit mask of one box of one frame: width × height
// bytes row by row from the box's top left, 0 not masked, 255 fully masked. Each operation is
// drawn into a fresh mask and merged in order: a kept one by the larger value, a removing one
// scales the mask by what it leaves, ((255 − M) × A + 127) / 255. Brush strokes are drawn as
// they are; an object polygon picks the foreground instances found around it, so the mask
// follows the object's outline (also where it leaves the polygon). Runs on the calling thread.
namespace VideoObjectSelectionRenderer {

// The largest mask side.
inline constexpr int largestSide = 512;

// The mask of the selection over `roi` (frame pixels, origin at the top left).
// MorvaneError(invalidRange) for an invalid selection or a size outside 1…512. An object
// operation that fails contributes nothing when the selection keeps a brush stroke somewhere;
// otherwise its error passes on, as does every CancelledError (checked before each operation).
std::vector<std::uint8_t> pixels(const QImage& image, const QRectF& roi, int width, int height,
                                 const VideoObjectSelection& selection,
                                 vision::ForegroundInstances& instances,
                                 const CancellationTokenPtr& token = {});

// One brush stroke alone, antialiased: one point fills an ellipse of radii radiusX × width and
// radiusY × height pixels around it; more points stroke the line through them with a pen of
// that elliptical shape, rounded at the ends and corners. MorvaneError(frameUnavailable) for a
// radius of no pixel.
std::vector<std::uint8_t> brush(const VideoObjectSelection::Operation& operation, int width,
                                int height);

} // namespace VideoObjectSelectionRenderer

} // namespace morvane
