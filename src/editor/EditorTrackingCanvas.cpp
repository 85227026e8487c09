/*
 * Collects the source identity, clock and size from the editor and passes them with the plan and
 * zooms to the overload that needs no editor; the shorter overload first fills in the editor's
 * current main track.
 */
#include "editor/EditorTrackingCanvas.h"

#include "editor/EditorViewModel.h"
#include "reframe/VerticalReframe.h"
#include "timeline/ClockIdentity.h"
#include "tracking/TrackingCanvasContext.h"

namespace morvane {

std::optional<TrackingCanvasState> trackingCanvasState(const EditorViewModel& editor,
                                                       const std::optional<VerticalReframe>& plan,
                                                       std::span<const VideoAutoZoom> autoZooms) {
    return trackingCanvasState(editor, plan, autoZooms, editor.baseTimeline.get());
}

std::optional<TrackingCanvasState>
trackingCanvasState(const EditorViewModel& editor, const std::optional<VerticalReframe>& plan,
                    std::span<const VideoAutoZoom> autoZooms,
                    const std::optional<BaseTimeline>& timeline) {
    const std::optional<MediaInfo>& info = editor.mediaInfo.get();
    if (!info)
        return std::nullopt;
    // The clock combines the given timeline with the length of the open source, so a timeline
    // passed in must belong to that source.
    return trackingCanvasState(editor.trackingSourceIdentity(),
                               TrackingReprojection::clockIdentity(timeline, info->duration),
                               info->width, info->height, plan, autoZooms);
}

} // namespace morvane
