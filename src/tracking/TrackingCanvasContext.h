#pragma once

#include "tracking/TrackingCanvasState.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <span>

namespace morvane {

struct VerticalReframe;
struct VideoAutoZoom;

// The plan as far as rendered geometry depends on it: the smart layout's panel titles, scene
// notes and review flags emptied, so that renaming a panel or annotating a scene leaves every
// canvas, and every track and mask measured in it, as it was. Any other plan is returned as is.
std::optional<VerticalReframe> blurMaskRenderingPlan(const std::optional<VerticalReframe>& plan);

// The canvas of a source (its identity, its clock's identity and its size) seen through a plan,
// as blurMaskRenderingPlan reduces it, and zooms, whose viewports are cleared; no foreground
// base layouts. None unless the source identity has 64 characters and the state is valid.
std::optional<TrackingCanvasState> trackingCanvasState(const QString& sourceIdentity,
                                                       const QString& clockIdentity,
                                                       std::int64_t sourceWidth,
                                                       std::int64_t sourceHeight,
                                                       const std::optional<VerticalReframe>& plan,
                                                       std::span<const VideoAutoZoom> autoZooms);

// The identity text of a canvas state: SHA-256 of its canonical JSON, 64 lower-case hex digits.
// Stored with tracks, so the text of a state never changes. Empty when the state cannot be
// written (a number that is not finite).
QString trackingContext(const TrackingCanvasState& state);

} // namespace morvane
