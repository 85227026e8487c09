/*
 * Gathers a clip's ducking configuration, source offset, gain and enabled flag into one comparable
 * value.
 */
#include "audio/VideoAudioDuckingSignal.h"

#include "audio/VideoAudioClip.h"

namespace morvane {

VideoAudioDuckingSignal VideoAudioDuckingSignal::from(const VideoAudioClip& clip) {
    return {VideoAudioDuckingConfiguration::from(clip), clip.sourceOffset, clip.gain, clip.enabled};
}

} // namespace morvane
