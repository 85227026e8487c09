#pragma once

#include "platform/Json.h"

#include <QString>

#include <array>
#include <optional>

namespace morvane {

// When a typography block is shown: while its own words are spoken, from its first word to the
// end of the line, or during its own interval measured from the line's start.
enum class SubtitleBlockTiming { speech, phraseEnd, custom };

template <> struct EnumNames<SubtitleBlockTiming> {
    static constexpr std::array values{std::pair{SubtitleBlockTiming::speech, "speech"},
                                       std::pair{SubtitleBlockTiming::phraseEnd, "phraseEnd"},
                                       std::pair{SubtitleBlockTiming::custom, "custom"}};
};

inline constexpr std::array allSubtitleBlockTimings{
    SubtitleBlockTiming::speech, SubtitleBlockTiming::phraseEnd, SubtitleBlockTiming::custom};

QString rawValue(SubtitleBlockTiming timing);
QString title(SubtitleBlockTiming timing);
// Exact, case-sensitive; any other text is no timing.
std::optional<SubtitleBlockTiming> subtitleBlockTimingFromRawValue(const QString& text);

} // namespace morvane
