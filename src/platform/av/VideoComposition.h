#pragma once

#include <QColorSpace>
#include <QImage>
#include <QSize>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

namespace morvane::av {

// What a compositor gets for one output frame: the composition time in ticks, the source frame
// of every video track that has material then (none for an empty stretch; black segments give
// a black frame), and the size to render.
struct CompositorRequest {
    std::int64_t time = 0;
    std::map<int, std::optional<QImage>> sourceFrames;
    QSize renderSize;
};

// How a composition's frames are made: size, frame duration, the compositor, and the colour
// space written on the frames it renders.
struct VideoComposition {
    QSize renderSize;
    // Ticks of 1/70 560 000 s.
    std::int64_t frameDuration = 0;
    // Any thread may call it; a null picture is not shown. Without one, the first track with a
    // frame is scaled to the render size over black.
    std::function<QImage(const CompositorRequest&)> compositor;
    // Primaries and transfer function of the rendered frames (RGBA, so no YCbCr matrix);
    // invalid: the frames keep the compositor's own.
    QColorSpace colorSpace;
    // The compositor draws in pixels of the render size (effects placed on the source's own
    // pixels): its sources are decoded at the render size even where the picture is shown
    // smaller, and its picture is scaled to the shown size afterwards. Otherwise it works at the
    // shown size, which `CompositorRequest::renderSize` gives.
    bool needsRenderSize = false;
    // Bounds the source frames an offline reader decodes for the compositor (one that crops the
    // source needs more than the render size); empty: the render size.
    QSize sourceMaximumSize;
};

} // namespace morvane::av
