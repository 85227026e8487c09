#pragma once

#include <QImage>

#include <cstdint>
#include <vector>

namespace morvane {

// A small grey copy of one frame that the tracker's templates are sampled on: `width` ×
// `height` bytes, row 0 at the top of the frame, rows back to back.
struct BlurTrackingPlane {
    // The longer side of a plane; smaller frames keep their size.
    static constexpr int longestSide = 480;

    int width = 1;
    int height = 1;
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(1, 0);

    bool operator==(const BlurTrackingPlane&) const = default;

    // The frame's luma shrunk so that its longer side is at most 480 pixels (each side
    // truncated, at least 1; never enlarged). Never fails: a frame that cannot be read gives a
    // black plane.
    static BlurTrackingPlane of(const QImage& frame);

    std::uint8_t at(int column, int row) const {
        return pixels[std::size_t(row) * std::size_t(width) + std::size_t(column)];
    }
};

} // namespace morvane
