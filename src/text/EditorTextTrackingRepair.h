#pragma once

#include "core/ReframeSample.h"
#include "core/SubjectBox.h"
#include "text/TextTrackingRepairRange.h"
#include "text/VideoTextOverlay.h"

#include <optional>
#include <span>

namespace morvane {

// Re-tracking a stretch of a tracked text where the tracker lost its object: the stretch a
// repair covers, the box it starts from, and the splice of the new samples into the stored path.
// The run itself is in text/render (EditorTextTrackingRepairRun.h). The new samples are measured
// in the current canvas and stored in the canvas of the text's track, through the inverse of its
// projection. All times are the text's; 0.000001 s is the tolerance of every time comparison.
namespace EditorTextTrackingRepair {

// From `from` up to the next key more than 0.000001 s later, else to the text's end; none for a
// time that is not finite or outside start ≤ from < end.
std::optional<TextTrackingRepairRange> interval(const VideoTextOverlay& text, double from);

// The box offered to start a repair at `at`, in the current canvas: the key at that time, else
// the tracked region there; none where the projection cannot carry it.
std::optional<SubjectBox> seed(const VideoTextOverlay& text, double at);

// The text with `samples` (a track of the stretch from `seed`) spliced in over `interval`: a key
// from the seed at the stretch's start, the new samples inside, the old path resuming at the end
// (or the new one going on when it reaches the text's end), and the stretch recorded as a
// repair range. Never changes `text`. Throws MorvaneError(invalidRange) for unusable input or a
// result that is not valid, TrackingReprojection::ProjectionError(ambiguous) where a new
// position cannot be carried back into the track's canvas.
VideoTextOverlay merging(const VideoTextOverlay& text, std::span<const ReframeSample> samples,
                         const TextTrackingRepairRange& interval, const SubjectBox& seed);

} // namespace EditorTextTrackingRepair

} // namespace morvane
