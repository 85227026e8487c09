#pragma once

#include "platform/CowVector.h"
#include "platform/Json.h"
#include "subtitles/SubtitleDisplayContent.h"
#include "subtitles/SubtitleStyle.h"
#include "subtitles/SubtitleTextRange.h"
#include "subtitles/SubtitleTimeRange.h"
#include "subtitles/SubtitleTypography.h"
#include "subtitles/SubtitleWord.h"
#include "subtitles/SubtitleWordTimingSource.h"

#include <QString>
#include <QUuid>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace morvane {

// One subtitle line: its time span on the timeline axis, the text as shown, the measured or
// estimated times of its words and its optional styled word blocks.
struct SubtitleCue {
    static constexpr std::size_t maximumWords = 2000;

    QUuid id = QUuid::createUuid();
    double start = 0;
    double end = 0;
    QString text;
    // One entry per token of `text`, in order.
    std::optional<CowVector<SubtitleWord>> words;
    // True when the word times are not the measured ones (estimated, or stretched by an edit).
    std::optional<bool> wordTimingEstimated;
    // The method that measured the word times; cleared once they stop being measured ones.
    std::optional<SubtitleWordTimingSource> wordTimingSource;
    std::optional<SubtitleTypography> typography;

    bool operator==(const SubtitleCue&) const = default;

    std::vector<QString> tokens() const;
    // The number of words when the word list is not empty, otherwise the number of tokens.
    std::int64_t displayWordCount() const;

    // Absent or empty words, or at most 2000 words that carry exactly the tokens, each a
    // finite, non-empty span inside the line, with starts that never decrease.
    bool wordsAreValid() const;

    // Words present, not empty and not estimated.
    bool hasRecognizedWords() const;

    // The words used for display: the word list when it is not empty, otherwise one word per
    // token, the line's time spread in proportion to the tokens' lengths.
    CowVector<SubtitleWord> displayWords() const;

    // Index of the display word spoken at `time`: the last one that has started. A word's end
    // is not consulted, so during a pause the previous word stays active.
    std::optional<std::size_t> activeWord(double time) const;

    // The display words as word mode shows them: each kept on screen for the style's minimum
    // time (shortened when the line is too short for that), without running into the next word
    // unless its own minimum demands it. Other modes get the display words unchanged.
    CowVector<SubtitleWord> presentationWords(const SubtitleStyle& style) const;

    // The UTF-16 range of the index-th run of non-white-space characters of `text`.
    std::optional<SubtitleTextRange> wordRange(std::int64_t index) const;

    // What the line shows at `time` in `style`; empty text outside the line's span.
    SubtitleDisplayContent displayContent(double time, const SubtitleStyle& style) const;

    // Applies a typed line: trims the text, carries the typography blocks over to the new words
    // (a same-length edit keeps every block on its position), stretches recognised word times
    // to the new span and drops them when the words changed. The id never changes.
    void edit(const QString& newText, double newStart, double newEnd);

    // The part of [rangeStart, rangeEnd) in which this line shows a block behind its switched-on
    // subject, hull of those blocks' intervals; none otherwise.
    std::optional<SubtitleTimeRange> foregroundRange(double rangeStart, double rangeEnd) const;
};

void to_json(Json& j, const SubtitleCue& value);
// "id", "start", "end" and "text" are required; the four others stay absent when missing.
void from_json(const Json& j, SubtitleCue& value);

} // namespace morvane
