#pragma once

#include "platform/av/AudioMix.h"

#include <optional>
#include <vector>

namespace morvane {

// The audio mix of a player item: the added audio's mix, with the settings of the item's own
// sound tracks (the source's streams) decided here. Pure.
namespace VideoAudioPlayerMix {

struct Input {
    // The mix of the prepared added audio; none without one.
    std::optional<av::AudioMix> added;
    // The item's own sound tracks: every audio track but those of added audio.
    std::vector<int> baseTracks;
    // The mix chooses the stream (a composition of the source's streams): only the base track
    // `soundingTrack` sounds (none: no base track). Otherwise the item sounds its tracks itself
    // (a file its chosen track).
    bool choosesStream = false;
    std::optional<int> soundingTrack;
    // The source's own sound is muted, or plays inside the primary soundtrack.
    bool silenced = false;
};

// The added mix with every base track's settings replaced: volume 0 from time 0 for a silenced
// track, else the added mix's settings (none: full volume). A mix without settings is no mix.
av::AudioMix build(const Input& input);

} // namespace VideoAudioPlayerMix

} // namespace morvane
