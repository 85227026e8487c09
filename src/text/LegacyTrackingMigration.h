#pragma once

#include "text/VideoTextOverlay.h"
#include "tracking/TrackingCanvasState.h"
#include "tracking/VideoBlurRegion.h"

#include <QString>

#include <optional>
#include <span>
#include <vector>

namespace morvane {

// The upgrade of tracks that older versions stored without a record of their canvas: such a
// track is given the identity projection of the canvas it is opened on, when that projection
// carries it over its whole time; anything else is left as it was (a text then keeps its old
// signature and asks to be tracked again). Each step answers none when it upgraded nothing.
namespace LegacyTrackingMigration {

// Texts with a box, no projection and `legacyDigest` (LegacyVideoTextContext::digest of this
// canvas) as their signature; an upgraded text takes the canvas's own identity text.
std::optional<std::vector<VideoTextOverlay>> texts(std::span<const VideoTextOverlay> texts,
                                                   const TrackingCanvasState& canvas,
                                                   const QString& legacyDigest, double playhead);

// Tracked regions (samples or masks) on the main video without a projection; no signature is
// involved. A plain box keeps no canvas and is left as it is.
std::optional<std::vector<VideoBlurRegion>> blurRegions(std::span<const VideoBlurRegion> regions,
                                                        const TrackingCanvasState& canvas,
                                                        double playhead);

} // namespace LegacyTrackingMigration

} // namespace morvane
