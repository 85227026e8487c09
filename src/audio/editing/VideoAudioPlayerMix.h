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
    // A composition sounds only the base track of the chosen stream (`soundingTrack`; none: no
    // base track sounds); a file sounds its chosen track itself.
    bool isComposition = false;
    std::optional<int> soundingTrack;
    // The source's own sound is muted, or plays inside the primary soundtrack.
    bool silenced = false;
};

// The added mix with every base track's settings replaced: volume 0 from time 0 for a silenced
// track, else the added mix's settings (none: full volume). A mix without settings is no mix.
av::AudioMix build(const Input& input);

} // namespace VideoAudioPlayerMix

} // namespace morvane
