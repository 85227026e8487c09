#pragma once

#include "subtitles/SubtitleCue.h"
#include "subtitles/SubtitleTrack.h"
#include "timeline/BaseTimeline.h"

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace morvane {

// What one transcript cut takes out of the main track: the edit that keeps everything outside
// the removed ranges, the counts the notice reports and, when the user marked the boundaries by
// hand, the words to take out of the subtitles explicitly.
struct TranscriptMontageDeletion {
    // Words of one line to remove: the line as it was when the cut was made, and positions in
    // its display words.
    struct ManualWordRemoval {
        SubtitleCue cue;
        std::set<std::int64_t> indices;

        bool operator==(const ManualWordRemoval&) const = default;
    };

    BaseTimelineEdit edit;
    // Display ranges of the timeline before the edit, sorted and merged.
    std::vector<BaseTimelineRange> removedRanges;
    std::int64_t removedWordCount = 0;
    std::int64_t removedPauseCount = 0;
    std::vector<ManualWordRemoval> manualWordRemovals;

    bool operator==(const TranscriptMontageDeletion&) const = default;

    // Seconds of video removed.
    double duration() const;
    bool usesManualBoundaries() const { return !manualWordRemovals.empty(); }

    // The track with the hand-marked cut's words taken out, before the edit re-times it. A line
    // is recognised by its id with the recorded start and end, else by its times and words; a
    // position whose word no longer matches is ignored. Lines left without words are dropped,
    // and so are sub-tracks left without lines. Without manual removals the track is returned
    // unchanged.
    std::optional<SubtitleTrack>
    subtitlesBeforeEdit(const std::optional<SubtitleTrack>& track) const;
};

} // namespace morvane
