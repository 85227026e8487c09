#pragma once

#include "timeline/BaseTimelineRange.h"
#include "transcript/TranscriptMontageDocument.h"

#include <vector>

namespace morvane {

// What the hand-marking waveform shows: the suggested interval of one run of selected words,
// those words, the unselected words that reach into it, and the largest stretch around them
// that the strip may show. Times are on the display axis of the edited main track. Built once
// when hand-marking starts.
struct TranscriptWaveformFocus {
    // Two ranges overlap when they share more than this.
    static constexpr double overlapTolerance = 0.000000001;
    // What the window shows beyond the words on each side.
    static constexpr double context = 1;

    // The document's manual boundary suggestion for the selection.
    BaseTimelineRange selected;
    // Every selected word, in document order.
    std::vector<BaseTimelineRange> selectedWords;
    // Every unselected word that overlaps the suggestion widened by the runs of unselected words
    // reaching into it, in document order.
    std::vector<BaseTimelineRange> overlappingWords;
    // That widened interval plus one second on each side, cut to the document's span.
    BaseTimelineRange window;

    TranscriptWaveformFocus() = default;
    // Throws TranscriptMontageError when the document refuses to suggest an interval.
    TranscriptWaveformFocus(const TranscriptMontageDocument& document,
                            const TranscriptMontageDocument::Selection& selected);

    // The range forced into the window while still reaching into `selected` by at least
    // g = min(1 ms, half the suggestion): the start no later than selected.end − g, the end no
    // earlier than selected.start + g, which wins over the window's end.
    BaseTimelineRange clamped(const BaseTimelineRange& range) const;

    bool operator==(const TranscriptWaveformFocus&) const = default;
};

} // namespace morvane
