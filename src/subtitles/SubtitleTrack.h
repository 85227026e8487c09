#pragma once

#include "platform/CowVector.h"
#include "platform/Json.h"
#include "subtitles/SubtitleCue.h"
#include "subtitles/SubtitleStyle.h"
#include "subtitles/SubtitleWordTimingContext.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace morvane {

// The subtitle document of one fragment: the recognised lines of a range of the timeline, their
// look, whether they are burned into exports and what their word times were measured against.
// Cue and word times are absolute on the timeline axis, not relative to `start`.
struct SubtitleTrack {
    static constexpr std::size_t maximumCues = 30000;
    static constexpr std::size_t maximumTimelineTracks = 4096;
    static constexpr qsizetype maximumCueCharacters = 2000;

    double start = 0; // the IN of the recognised range
    double end = 0;
    std::int64_t audioStreamIndex = 0; // the recognised stream (an AudioTrack id)
    QString language;
    CowVector<SubtitleCue> cues; // ordered by start
    SubtitleStyle style;
    bool burnIn = false;
    // One sub-track per piece of a montage or of joined fragments; sub-tracks carry none.
    std::optional<CowVector<SubtitleTrack>> timelineTracks;
    std::optional<SubtitleWordTimingContext> wordTimingContext;

    bool operator==(const SubtitleTrack&) const = default;

    // The one validity check for a stored, recognised or edited track: finite ranges, the
    // stream index and its context, the style, the cue, word, character and block limits, cue
    // ids and order. Never fails.
    bool isValid() const;
};

void to_json(Json& j, const SubtitleTrack& value);
// Every key but "timelineTracks" and "wordTimingContext" is required; no value is checked or
// repaired (isValid decides).
void from_json(const Json& j, SubtitleTrack& value);

} // namespace morvane
