#pragma once

#include "platform/CancellationToken.h"

#include <QImage>
#include <QPolygonF>
#include <QRect>
#include <QRectF>

#include <cstdint>
#include <optional>
#include <vector>

namespace morvane::vision {

// Finds the separate foreground subjects ("instances") of a picture near what the caller points
// at, as a label map, and gives the soft mask of any chosen set of them. Pixels are those of
// the picture, origin at the top left. One finder serves one sequence of calls at a time.
class ForegroundInstances {
public:
    // What the caller points at: a box the subject fills and, when given, a polygon drawn around
    // it (both in picture pixels).
    struct Hint {
        QRectF box;
        std::optional<QPolygonF> polygon;
    };

    // The subjects found: one label cell per map pixel, 0 for the background and 1…255 for the
    // instances, the cells spread evenly over `area` of the picture.
    struct Observation {
        QRect area;
        // Grayscale8.
        QImage labels;
        // The labels in use, ascending.
        std::vector<int> instances;
        // The picture of the area as the finder saw it (at the label map's size): what its soft
        // masks follow.
        QImage guide;
    };

    // A coverage map 0…1 of `width` × `height` values, row by row, spread evenly over the
    // observation's area.
    struct SoftMask {
        int width = 0;
        int height = 0;
        std::vector<float> values;
    };

    virtual ~ForegroundInstances() = default;

    // None when the picture holds no foreground near the hint. Throws what keeps it from looking
    // (CancelledError when the token fires).
    virtual std::optional<Observation> observe(const QImage& picture, const Hint& hint,
                                               const CancellationTokenPtr& token) = 0;
    // The soft mask of the chosen labels of an observation.
    virtual SoftMask softMask(const Observation& observation, const std::vector<int>& chosen) = 0;
};

// A soft mask spread over `area` (picture pixels) sampled for a width × height grid of equal
// cells over `box`: each cell takes the value at its centre (the mask cell it falls in), as the
// nearest byte of value × 255; cells outside the area and values that are not numbers give 0.
// Row by row from the box's top left; all 0 for a mask whose size disagrees with its values.
std::vector<std::uint8_t> maskBytes(const ForegroundInstances::SoftMask& mask, const QRectF& area,
                                    const QRectF& box, int width, int height);

} // namespace morvane::vision
