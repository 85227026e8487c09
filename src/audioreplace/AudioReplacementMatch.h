#pragma once

#include "platform/Json.h"

#include <QString>

#include <array>
#include <optional>

namespace morvane {

// The outcome of aligning one recording to the video's sound.
enum class AudioReplacementMatch { matched, ambiguous, unmatched, silent, failed };

template <> struct EnumNames<AudioReplacementMatch> {
    static constexpr std::array values{std::pair{AudioReplacementMatch::matched, "matched"},
                                       std::pair{AudioReplacementMatch::ambiguous, "ambiguous"},
                                       std::pair{AudioReplacementMatch::unmatched, "unmatched"},
                                       std::pair{AudioReplacementMatch::silent, "silent"},
                                       std::pair{AudioReplacementMatch::failed, "failed"}};
};

QString rawValue(AudioReplacementMatch match);
// The text the user reads beside a recording.
QString title(AudioReplacementMatch match);
// Exact, case-sensitive; any other text is no outcome.
std::optional<AudioReplacementMatch> audioReplacementMatchFromRawValue(const QString& text);

} // namespace morvane
