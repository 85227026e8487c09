/*
 * Derives from a selection the interval to mark by hand and the stretch that may be shown around
 * it, then holds later ranges to both. The constructor takes the document's suggestion first,
 * because the widening, the overlapping words and the window build on it. After that, clamped
 * needs only the suggestion and the window.
 */
#include "transcript/TranscriptWaveformFocus.h"

#include <algorithm>

namespace morvane {

namespace {

bool overlaps(const BaseTimelineRange& a, const BaseTimelineRange& b) {
    return std::min(a.end, b.end) - std::max(a.start, b.start) >
           TranscriptWaveformFocus::overlapTolerance;
}

} // namespace

TranscriptWaveformFocus::TranscriptWaveformFocus(
    const TranscriptMontageDocument& document,
    const TranscriptMontageDocument::Selection& selection)
    : selected(document.manualBoundarySuggestion(selection)) {
    std::vector<BaseTimelineRange> unselected;
    for (const TranscriptMontageToken& token : document.tokens) {
        if (token.kind() != TranscriptMontageToken::Kind::word)
            continue;
        (selection.contains(token.id) ? selectedWords : unselected)
            .push_back({token.start, token.end});
    }

    // Unselected words that overlap one another form runs; a run reaching into the suggestion
    // widens it as a whole.
    std::vector<BaseTimelineRange> sorted = unselected;
    // Merging needs the words by start time, while overlappingWords keeps document order, so a
    // copy is sorted.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.start < b.start; });
    std::vector<BaseTimelineRange> runs;
    for (const BaseTimelineRange& word : sorted) {
        // With starts ascending, only the last run can still be joined: 1.0–1.4 and 1.3–1.8 merge
        // into 1.0–1.8.
        if (runs.empty() || runs.back().end - word.start <= overlapTolerance)
            runs.push_back(word);
        else
            runs.back().end = std::max(runs.back().end, word.end);
    }
    BaseTimelineRange extended = selected;
    for (const BaseTimelineRange& run : runs)
        if (overlaps(run, selected)) {
            extended.start = std::min(extended.start, run.start);
            extended.end = std::max(extended.end, run.end);
        }
    // Testing against the widened interval also lists words that reach the suggestion only through
    // a neighbour: for 2–3, the word 2.8–3.4 brings in 3.3–3.9.
    for (const BaseTimelineRange& word : unselected)
        if (overlaps(word, extended))
            overlappingWords.push_back(word);
    window = {std::max(document.start, extended.start - context),
              std::min(document.end, extended.end + context)};
}

BaseTimelineRange TranscriptWaveformFocus::clamped(const BaseTimelineRange& range) const {
    // The steps run in this order, so that reaching into the suggestion wins last.
    const double g = std::min(0.001, (selected.end - selected.start) / 2);
    // For a suggestion of 2–3 in a window of 1–4, the range 3.5–3.8 comes out as 2.999–3.8.
    double start = std::min(range.start, range.end - g);
    start = std::max(start, window.start);
    start = std::min(start, selected.end - g);
    double end = std::max(range.end, start + g);
    end = std::min(end, window.end);
    end = std::max(end, selected.start + g);
    return {start, end};
}

} // namespace morvane
