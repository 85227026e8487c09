#pragma once

#include "document/ClipSegment.h"
#include "timeline/BaseTimelineEdit.h"

#include <optional>
#include <span>
#include <vector>

namespace morvane::BaseTimelineRetiming {

// A fragment carried through an edit of the main track: one fragment per piece of it that the
// edit keeps, in piece order (none when nothing survives). A fragment the edit leaves in place
// on an unchanged clock comes back as it was, sharing its lists. Otherwise every record kind is
// re-timed through the piece's own edit; the first piece keeps the fragment's id and the ids of
// its records, copies in later pieces get new ones, and blur targets, ducking side chains and
// speed-effect exclusions follow the new ids. Copies of an added clip or overlay stay on one
// logical audio track.
std::vector<ClipSegment> clip(const ClipSegment& clip, const BaseTimelineEdit& edit);

// The working selection carried through an edit as one clip over all of its pieces, with the
// records of every piece; its 9:16 plan, subtitles and primary ducking are carried whole. None
// when nothing survives.
std::optional<ClipSegment> selection(const ClipSegment& selection, const BaseTimelineEdit& edit);

// The fragments with the ids of their records made unique across the list (the first holder of
// an id keeps it), references between records following the renamed ones. Fragments keep their
// own ids, times and names.
std::vector<ClipSegment> uniqueAudioReferenceOccurrences(std::span<const ClipSegment> clips);

} // namespace morvane::BaseTimelineRetiming
