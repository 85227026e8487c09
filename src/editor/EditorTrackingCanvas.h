#pragma once

#include "tracking/TrackingCanvasState.h"

#include <optional>
#include <span>

namespace morvane {

class EditorViewModel;
struct BaseTimeline;

// The canvas that tracked geometry of the editor's open source is measured in, for a plan and
// zooms on a main track (the editor's current one unless given): the source's identity, the
// track's clock and the source's size, the plan reduced to what drawing depends on, the zooms
// without viewports. None without media facts or a source identity, or for an invalid state.
// Every tracked feature of the editor measures against it.
std::optional<TrackingCanvasState> trackingCanvasState(const EditorViewModel& editor,
                                                       const std::optional<VerticalReframe>& plan,
                                                       std::span<const VideoAutoZoom> autoZooms);
std::optional<TrackingCanvasState> trackingCanvasState(const EditorViewModel& editor,
                                                       const std::optional<VerticalReframe>& plan,
                                                       std::span<const VideoAutoZoom> autoZooms,
                                                       const std::optional<BaseTimeline>& timeline);

} // namespace morvane
