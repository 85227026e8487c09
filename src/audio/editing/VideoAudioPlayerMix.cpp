/*
 * Starts from the added sound's mix and sets the item's own tracks that must not sound to volume
 * 0.
 */
#include "audio/editing/VideoAudioPlayerMix.h"

namespace morvane::VideoAudioPlayerMix {

av::AudioMix build(const Input& input) {
    av::AudioMix mix = input.added.value_or(av::AudioMix{});
    for (const int track : input.baseTracks) {
        const bool otherStream = input.choosesStream && input.soundingTrack != track;
        if (input.silenced || otherStream) {
            // Removed first, so no earlier volume setting remains.
            mix.removeTrack(track);
            mix.setVolume(track, 0, 0);
        }
    }
    return mix;
}

} // namespace morvane::VideoAudioPlayerMix
