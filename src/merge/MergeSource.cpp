/*
 * Looks up the chosen audio stream by its index value, not its list position; an unset or
 * unmatched index gives nothing.
 */
#include "merge/MergeSource.h"

#include <algorithm>

namespace morvane {

std::optional<MergeStream> MergeSource::selectedAudio() const {
    if (!audioIndex)
        return std::nullopt;
    const auto found = std::find_if(audio.begin(), audio.end(), [this](const MergeStream& stream) {
        return stream.index == *audioIndex;
    });
    if (found == audio.end())
        return std::nullopt;
    return *found;
}

} // namespace morvane
