#pragma once

#include "subtitles/SubtitleCue.h"

#include <optional>
#include <vector>

namespace morvane::test {

// A line with a new id, its span, text and, when given, its word list.
inline SubtitleCue subtitleCue(double start, double end, const QString& text,
                               std::optional<std::vector<SubtitleWord>> words = std::nullopt) {
    SubtitleCue value;
    value.start = start;
    value.end = end;
    value.text = text;
    if (words)
        value.words = CowVector<SubtitleWord>(*words);
    return value;
}

} // namespace morvane::test
