#pragma once

#include "platform/CowVector.h"
#include "platform/Json.h"
#include "subtitles/SubtitleCue.h"
#include "subtitles/SubtitleStyle.h"
#include "subtitles/SubtitleWordTimingContext.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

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

    // The track that applies at `time`: this one when it has no pieces, else the first piece
    // with start ≤ time < end; none between pieces and from the last piece's end on.
    std::optional<SubtitleTrack> resolved(double time) const;

    // The lines that show inside [rangeStart, rangeEnd), in track order: each cut to the range
    // (lines left empty are dropped) and carrying its display words, which are not cut.
    std::vector<SubtitleCue> clipped(double rangeStart, double rangeEnd) const;

    // The first line with start ≤ time < end.
    std::optional<SubtitleCue> cue(double time) const;

    // Applies `change` to the line `id` (nothing happens without one), keeps the lines ordered
    // by start (a stable sort) and makes the same change in every piece whose line had exactly
    // the old start and end; that line keeps its own id. Does not validate.
    void updateCue(const QUuid& id, const std::function<void(SubtitleCue& cue)>& change);

    // Calls `change` with a copy of every line that has typography and with that typography to
    // change in place, here and in every piece. Lines without typography keep none.
    void mapTypography(
        const std::function<void(const SubtitleCue& cue, SubtitleTypography& typography)>& change);

    // The SRT text of [rangeStart, rangeEnd): one block per clipped line, or per shown word in
    // word mode, numbered from 1, times relative to the range start. With `outputTime` (the
    // speed clock's source-to-output map) every time is mapped first, so the file follows the
    // retimed output. No lines give the empty string.
    QString srt(double rangeStart, double rangeEnd,
                const std::function<double(double sourceTime)>& outputTime = {}) const;
};

void to_json(Json& j, const SubtitleTrack& value);
// Every key but "timelineTracks" and "wordTimingContext" is required; no value is checked or
// repaired (isValid decides).
void from_json(const Json& j, SubtitleTrack& value);

} // namespace morvane
