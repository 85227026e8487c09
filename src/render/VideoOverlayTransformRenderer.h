#pragma once

#include "core/VideoOverlayTransform.h"

#include <QImage>
#include <QString>

#include <optional>

// The drawing of an overlay's corner pin and rotation, shared by the renderers of media and
// text overlays and by the export's filter text, so that a warped overlay lands on the same
// pixels everywhere. No state: any thread may call these.
namespace morvane::VideoOverlayTransformRenderer {

// The largest side and area of a warped bitmap.
inline constexpr double maximumBitmapSide = 16384;
inline constexpr double maximumBitmapArea = 33554432;

// Whether `image` warps a picture of `size`: a transform that is present, not the identity and
// valid, and a size with positive sides.
bool applies(const std::optional<VideoOverlayTransform>& transform, QSizeF size);

// The overlay's picture (a premultiplied four-byte picture, the overlay's whole rectangle)
// warped onto its symmetric bounds: a picture of the bounds' size with the overlay's centre at
// its centre, transparent outside the warped quadrilateral. The input itself when the transform
// does not apply.
QImage image(const QImage& overlay, const std::optional<VideoOverlayTransform>& transform);

// As image() for pictures rasterised once (text overlays): the input itself for an absent or
// identity transform. Throws VideoMediaError::invalidGeometry for an invalid transform or
// bounds over maximumBitmapSide a side or maximumBitmapArea pixels.
QImage bitmap(const QImage& overlay, const std::optional<VideoOverlayTransform>& transform);

// The export's form: "pad=…:color=black@0,perspective=…:sense=destination:interpolation=linear"
// for an overlay of width × height pixels, and the padding added on each side.
struct Filter {
    QString text;
    double paddingX = 0;
    double paddingY = 0;
    bool operator==(const Filter&) const = default;
};
Filter filter(const VideoOverlayTransform& transform, int width, int height);

} // namespace morvane::VideoOverlayTransformRenderer
