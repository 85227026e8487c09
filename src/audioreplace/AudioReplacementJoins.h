#pragma once

#include "audioreplace/AudioReplacementPiece.h"

#include <cstdint>
#include <vector>

// The frame arithmetic of the stitched replacement sound, on a 48,000 Hz clock.
namespace morvane::AudioReplacementJoins {

inline constexpr int sampleRate = 48000;
// The longest crossfade between two pieces: 10 ms.
inline constexpr std::int64_t longestJoin = 480;

// t × 48000 to the nearest frame, halves away from zero.
std::int64_t frames(double seconds);

// How piece j meets its neighbours: `lead` frames of its source before its own start lie under
// the crossfade coming in, `tail` frames after its own end under the one going out, and `join`
// is the length of the crossfade with piece j + 1 (0: hard edges with short fades).
struct Join {
    std::int64_t lead = 0;
    std::int64_t tail = 0;
    std::int64_t join = 0;

    bool operator==(const Join&) const = default;
};

// One entry per piece of `pieces` (in time order); `sourceLengths[j]` is the length in frames of
// piece j's whole source. A join takes at most 10 ms and a third of each neighbour, as much as
// it can from the incoming source before its start and the rest from the outgoing source after
// its end; the first piece has no lead and the last no tail or join.
std::vector<Join> plan(const std::vector<AudioReplacementPiece>& pieces,
                       const std::vector<std::int64_t>& sourceLengths);

} // namespace morvane::AudioReplacementJoins
