#pragma once

#include "core/VideoOverlayTransform.h"
#include "core/VideoTextStyle.h"
#include "text/VideoTextColorRange.h"

#include <QString>

#include <optional>
#include <vector>

namespace morvane {

struct VideoTextOverlay;

// What a text's picture depends on: everything that changes its pixels and nothing else, so that
// a moving, animated or tracked text is laid out once. Position, time and animation stay out.
struct RasterKey {
    QString text;
    VideoTextStyle style;
    std::vector<VideoTextColorRange> colorRanges;
    double width = 0;
    std::optional<VideoOverlayTransform> transform;
    int canvasWidth = 0;
    int canvasHeight = 0;

    bool operator==(const RasterKey&) const = default;

    // The key of the text's picture with its transform on a canvas of width × height pixels.
    static RasterKey of(const VideoTextOverlay& text, int width, int height);
};

// Consistent with ==: a width of −0 hashes as 0.
std::size_t qHash(const RasterKey& key, std::size_t seed = 0);

} // namespace morvane
