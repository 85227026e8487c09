#pragma once

#include "audio/VideoAudioClip.h"
#include "audio/VideoAudioSourceInfo.h"

#include <optional>

namespace morvane {

// The pure rules behind the editor's commands on added clips: where a dragged range, a slipped
// source, an imported or re-sourced file and a ducking interval end up. Times are seconds;
// `timeline` is the timeline's duration and `frame` one source frame. Each returns the changed
// clip (or its ducking) and leaves validity to the caller's list check.
namespace VideoAudioClipEdit {

// Ranges that differ by less than this keep the clip's length (a move) or its start.
inline constexpr double tolerance = 1e-6;
// The longest clip name kept.
inline constexpr int nameLimit = 160;
// The length of a newly chosen ducking interval.
inline constexpr double selectedIntervalLength = 5;

// The clip after its range was dragged to start…end: a move when the length is kept (clamped
// into 0…timeline, the ducking interval moved along), else a left trim (the source moving
// under it, stopping at the source's first sample and one frame before the end) or a right
// trim (stopping at the source's end and the timeline's end, one frame after the start). None
// for non-finite bounds or start not below end.
std::optional<VideoAudioClip> ranged(const VideoAudioClip& clip, double start, double end,
                                     double timeline, double frame);
// The clip with its source slipped to `offset`, kept inside 0…sourceDuration − length. None for
// a non-finite offset.
std::optional<VideoAudioClip> slipped(const VideoAudioClip& clip, double offset);
// The trimmed name cut to nameLimit characters; none when nothing but blanks is left.
std::optional<QString> cleanName(const QString& name);

// Where an imported file goes: its start and the time it may not run past.
struct Placement {
    double start = 0;
    double bound = 0;
    bool operator==(const Placement&) const = default;
};
// From the playhead (bounded by OUT, kept inside IN…OUT − frame) or, with an insertion time,
// from that time (bounded by the timeline, at most one frame before its end).
Placement placement(double in, double out, double playhead, std::optional<double> insertionTime,
                    double timeline, double frame);
// A new clip of the inspected file at the placement, as long as the file allows up to the
// bound, ducking off.
VideoAudioClip imported(const VideoAudioSourceInfo& source, const Placement& where);
// The clip playing another file: the source fields replaced, the offset kept inside the new
// file (at most one frame before its end) and the end shortened when the file is.
VideoAudioClip resourced(const VideoAudioClip& clip, const VideoAudioSourceInfo& source,
                         double frame);

// The ducking restricted to the whole clip (selected false) or to a fresh five-second interval
// from the playhead inside the clip (an existing interval stays); per-span settings dropped.
VideoAudioDucking scoped(const VideoAudioClip& clip, bool selected, double playhead, double frame);
// The ducking interval dragged to start…end: a move keeps the length inside the clip, a resize
// keeps at least one frame (or the clip). None for bad bounds or a ducking without interval.
std::optional<VideoAudioDucking> intervalRanged(const VideoAudioClip& clip, double start,
                                                double end, double frame);

} // namespace VideoAudioClipEdit

} // namespace morvane
