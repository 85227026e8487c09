#pragma once

#include "core/VideoTextStyle.h"
#include "dynamic/VideoDynamicKind.h"

#include <QString>

#include <cstddef>

namespace morvane {
struct VideoDynamicOverlay;
}

namespace morvane::VideoDynamicRenderer {

// What an overlay's glyph atlas depends on: everything that changes its pixels on a canvas of
// that size, and nothing else. Its times, the position of its clock and its centre stay out, so
// an overlay moved on the frame or in time keeps its atlas and blocks.
struct LayoutKey {
    VideoDynamicKind kind = VideoDynamicKind::stopwatch;
    double duration = 0; // of the clock
    double from = 0;
    double to = 0;
    int decimals = 0;
    double width = 0;
    VideoTextStyle style;
    int canvasWidth = 0;
    int canvasHeight = 0;

    bool operator==(const LayoutKey&) const = default;

    static LayoutKey of(const VideoDynamicOverlay& overlay, int width, int height);
};

// A layout and the slot text of one block; the atlas itself goes under an empty text.
struct Key {
    LayoutKey layout;
    QString text;

    bool operator==(const Key&) const = default;
};

// Consistent with ==: −0 hashes as 0.
std::size_t qHash(const Key& key, std::size_t seed = 0);

} // namespace morvane::VideoDynamicRenderer
