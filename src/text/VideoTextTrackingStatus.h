#pragma once

#include "text/VideoTextOverlay.h"
#include "tracking/TrackingCanvasState.h"

#include <QString>

#include <optional>
#include <span>

namespace morvane {

// Whether stored text tracks still describe the canvas shown now. A track belongs to the canvas
// whose identity text (`trackingContext`) it carries; one measured elsewhere is stale: drawn as a
// static box and refused by export until it is tracked again.
namespace VideoTextTrackingStatus {

// Whether the text may be drawn with its track on `canvas`, whose identity text is `signature`
// ("" without a usable canvas): an untracked text always; a tracked one only with that
// signature and, when it carries a projection, one that targets `canvas` and holds over the
// text's whole time (its check times include the playhead).
bool trackValid(const VideoTextOverlay& text, const std::optional<TrackingCanvasState>& canvas,
                const QString& signature, double playhead);

// Whether a tracked text's samples reach over the part of it inside [start, end]; a track of
// keys only (no samples) needs its projection instead.
bool samplesCover(const VideoTextOverlay& text, double start, double end);

// Whether every tracked text acting in [start, end] is ready for export on `canvas`: valid, and
// its samples covering the part of it inside the range (a track of keys only needs its
// projection). Disabled texts, untracked ones and those that only touch the range do not count.
bool tracksReady(std::span<const VideoTextOverlay> texts, double start, double end,
                 const std::optional<TrackingCanvasState>& canvas, const QString& signature,
                 double playhead);

} // namespace VideoTextTrackingStatus

} // namespace morvane
