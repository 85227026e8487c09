#pragma once

#include "audio/VideoAudioClip.h"
#include "audio/VideoAudioDucking.h"
#include "audio/VideoAudioDuckingSpan.h"

#include <QUuid>

#include <map>
#include <optional>
#include <vector>

namespace morvane {

struct BaseTimelineEdit;

// Operations on ducking timelines: the spans of any ducking over a range, the memory budget of
// the gain tables of ducked clips, and the primary soundtrack's ducking carried through main
// track edits, joined over fragments, edited through its top-level settings and renamed with
// its clips. Pure functions; times are seconds of the edited timeline.
namespace VideoAudioDuckingTimeline {

// The step of one gain-table value when table sizes are counted.
inline constexpr double tableStep = 0.02;
// The most gain-table values all ducked clips of one preparation may need together.
inline constexpr double tableBudget = 8'000'000;
// Spans whose end and start differ by less than this are neighbours.
inline constexpr double joinTolerance = 1e-9;
// The most spans a timeline made here may hold.
inline constexpr std::size_t maximumSpans = 4096;

// One fragment's stretch of the timeline with the primary soundtrack's ducking there.
struct Fragment {
    double start = 0;
    double end = 0;
    std::optional<VideoAudioDucking> ducking;
};

// The spans of a ducking cut to [start, end], in their order: its timeline, or one span over
// its interval (over the range when it has none) with its own settings. A span, or the
// interval of its settings, that the cut leaves empty is dropped.
std::vector<VideoAudioDuckingSpan> spans(const VideoAudioDucking& ducking, double start,
                                         double end);

// Whether the gain tables of the enabled ducked clips stay within the budget: a clip counts
// one value per table step of its length plus one, a clip with a timeline that for each span
// from the clip's start to the span's or the clip's end, whichever is earlier.
bool tablesAreBounded(const std::vector<VideoAudioClip>& clips);

// The ducking carried through an edit of the main track: each span's material goes where the
// edit moved it, removed material is dropped. A ducking that applies everywhere comes back
// unchanged; none when nothing of its scope survives or the result is not a valid primary
// ducking.
std::optional<VideoAudioDucking> retimed(const std::optional<VideoAudioDucking>& ducking,
                                         const BaseTimelineEdit& edit);

// The primary ducking of fragments joined into one timeline ducking, each fragment's ducking
// over its own stretch at its own times; none when no fragment has one or the result is not a
// valid primary ducking.
std::optional<VideoAudioDucking> merged(const std::vector<Fragment>& fragments);

// The ducking as edited through its top-level settings, with every top-level change (switching
// on when no span was on, the side chain, each level and time) written into its spans. When
// the spans themselves were edited too, or there is no timeline before and after, the edited
// ducking is taken as it is.
VideoAudioDucking applyingParameters(const VideoAudioDucking& edited,
                                     const std::optional<VideoAudioDucking>& previous);

// The ducking with every audioClip side chain (at the top and in every span) whose id is a key
// of `ids` renamed to the mapped id.
std::optional<VideoAudioDucking>
remappingLegacySources(const std::optional<VideoAudioDucking>& ducking,
                       const std::map<QUuid, QUuid>& ids);

} // namespace VideoAudioDuckingTimeline

} // namespace morvane
