#pragma once

#include "subtitles/SubtitleTextRange.h"
#include "subtitles/SubtitleTrack.h"
#include "timeline/BaseTimeline.h"
#include "transcript/TranscriptMontageDeletion.h"
#include "transcript/TranscriptMontageToken.h"

#include <QString>
#include <QUuid>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <vector>

namespace morvane {

// The subtitle track of IN–OUT as a selectable text for cutting the video by its words: one
// line per cue, words separated by spaces, and every silence of about half a second or more
// between two words with trusted timings shown as a pause chip. A plain value, built once.
//
// The cut rules turn a selection of tokens, a hand-marked interval or a shortened pause into a
// TranscriptMontageDeletion against the main track; each throws TranscriptMontageError with the
// message to show when it refuses.
struct TranscriptMontageDocument {
    using Token = TranscriptMontageToken;
    using Selection = std::set<Token::ID>;

    static constexpr std::size_t maximumTokens = 100000;
    static constexpr qsizetype maximumTextLength = 4000000;
    // The location of a range that points nowhere.
    static constexpr qsizetype notFound = std::numeric_limits<qsizetype>::max();
    // A silence at least this long between two trusted words is a pause.
    static constexpr double minimumPause = 0.499999999;

    std::optional<QUuid> contextID;
    SubtitleTrack track;
    double start = 0;
    double end = 0;
    QString text;
    std::vector<Token> tokens;
    // When present the document cannot be cut; the message to show.
    std::optional<QString> issue;

    TranscriptMontageDocument() = default;
    TranscriptMontageDocument(SubtitleTrack track, double start, double end,
                              std::optional<QUuid> contextID);

    bool operator==(const TranscriptMontageDocument&) const = default;

    std::vector<Token> pauses() const;
    // Every token sharing at least one code unit with `range`; empty for a range that is empty,
    // negative, notFound or not wholly inside the text.
    Selection tokenIDs(SubtitleTextRange range) const;
    // The token whose range holds the offset; none on a separator.
    std::optional<Token> token(qsizetype utf16Offset) const;
    // The token under a time (start ≤ time < end); among overlapping tokens the later one.
    std::optional<Token> activeToken(double time) const;

    // --- Cut rules --------------------------------------------------------------------------
    // The removed display ranges of a selection, sorted and merged: each run of selected words
    // that no unselected word interrupts becomes one range (the silence between them goes with
    // them), each selected pause its own range.
    std::vector<BaseTimelineRange> removalRanges(const Selection& selected) const;
    TranscriptMontageDeletion deletion(const Selection& selected,
                                       const BaseTimeline& timeline) const;
    // The span of one unbroken run of selected words, where hand-marking starts from.
    BaseTimelineRange manualBoundarySuggestion(const Selection& selected) const;
    // The hand-marked range, snapped to IN or OUT within half a millisecond.
    BaseTimelineRange validatedManualRange(const Selection& selected,
                                           const BaseTimelineRange& range) const;
    TranscriptMontageDeletion manualDeletion(const Selection& selected,
                                             const BaseTimelineRange& range,
                                             const BaseTimeline& timeline) const;
    // Removes the middle of a pause so that `retainedDuration` of silence stays, half on each
    // side.
    TranscriptMontageDeletion shortening(const Token::ID& pauseID, double retainedDuration,
                                         const BaseTimeline& timeline) const;

private:
    TranscriptMontageDeletion deletion(const std::vector<BaseTimelineRange>& ranges,
                                       std::int64_t removedWordCount,
                                       std::int64_t removedPauseCount,
                                       const BaseTimeline& timeline) const;
    std::int64_t pausesOverlapping(const std::vector<BaseTimelineRange>& ranges) const;
};

} // namespace morvane
