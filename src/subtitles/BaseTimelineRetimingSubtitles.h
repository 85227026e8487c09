#pragma once

#include "subtitles/SubtitleTrack.h"
#include "timeline/BaseTimelineEdit.h"

#include <optional>
#include <span>

namespace morvane::BaseTimelineRetiming {

// A subtitle track carried through an edit: cues are moved, cut where a cut divides them (by
// their words where the words are known) and dropped where nothing of them is left; word blocks
// follow their words. The word-timing context survives only when it described the montage before
// the edit, and then names the montage after it. A track assembled from pieces is re-timed piece
// by piece and assembled again. None when the edit removes the whole track.
std::optional<SubtitleTrack> subtitles(const std::optional<SubtitleTrack>& track,
                                       const BaseTimelineEdit& edit);

// One track over [start, end] assembled from the tracks (their own pieces when they have any)
// that hold cues: the first one's settings, burned in when any is, its word-timing context only
// when every piece agrees on it, and every cue in order of start with ids made unique. None
// without cues or without a positive range.
std::optional<SubtitleTrack> mergedSubtitles(std::span<const SubtitleTrack> tracks, double start,
                                             double end);

} // namespace morvane::BaseTimelineRetiming
