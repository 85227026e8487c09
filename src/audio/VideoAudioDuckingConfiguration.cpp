/*
 * Builds the gain-deciding part of a clip by position, in the struct's field order.
 */
#include "audio/VideoAudioDuckingConfiguration.h"

#include "audio/VideoAudioClip.h"

namespace morvane {

VideoAudioDuckingConfiguration VideoAudioDuckingConfiguration::from(const VideoAudioClip& clip) {
    return {clip.id, clip.start, clip.end, clip.ducking};
}

} // namespace morvane
