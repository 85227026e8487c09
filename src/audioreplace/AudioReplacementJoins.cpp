/*
 * Converts seconds to frames and works out, for each pair of neighbouring pieces, how long their
 * crossfade can be and which source supplies the extra material.
 */
#include "audioreplace/AudioReplacementJoins.h"

#include <algorithm>
#include <cmath>

namespace morvane::AudioReplacementJoins {

std::int64_t frames(double seconds) {
    return std::int64_t(std::llround(seconds * sampleRate));
}

std::vector<Join> plan(const std::vector<AudioReplacementPiece>& pieces,
                       const std::vector<std::int64_t>& sourceLengths) {
    std::vector<Join> joins(pieces.size());
    const auto third = [](const AudioReplacementPiece& piece) {
        return std::max<std::int64_t>(0, frames(piece.duration()) / 3);
    };
    // Tested as j + 1 because size() - 1 would wrap around for an empty list.
    for (std::size_t j = 0; j + 1 < pieces.size(); ++j) {
        const AudioReplacementPiece& out = pieces[j];
        const AudioReplacementPiece& in = pieces[j + 1];
        const std::int64_t tailRoom = std::max<std::int64_t>(
            0, sourceLengths[j] - frames(out.sourceOffset) - (frames(out.end) - frames(out.start)));
        const std::int64_t headRoom = std::max<std::int64_t>(0, frames(in.sourceOffset));
        // With 200 frames of head room, 1000 of tail room and one-second pieces, join is 480, lead
        // 200 and tail 280. Limiting join to the sum of both rooms keeps tail within tailRoom.
        const std::int64_t join =
            std::min({longestJoin, headRoom + tailRoom, third(out), third(in)});
        joins[j + 1].lead = std::min(headRoom, join);
        joins[j].tail = join - joins[j + 1].lead;
        joins[j].join = join;
    }
    return joins;
}

} // namespace morvane::AudioReplacementJoins
