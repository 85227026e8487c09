/*
 * Evaluates a clip's ducking at one moment for a plot: the side-chain level in dB, the duck gain,
 * and that gain multiplied by the clip's own.
 */
#include "audio/VideoAudioDuckingVisualSource.h"

#include <algorithm>
#include <cmath>

namespace morvane {

double VideoAudioDuckingVisualSource::decibels(double level) {
    return 20 * std::log10(std::max(level, 0.000001));
}

std::optional<VideoAudioDuckingReading>
VideoAudioDuckingVisualSource::reading(double t, bool isCurrent) const {
    if (!std::isfinite(t) || !(clip.start <= t && t < clip.end))
        return std::nullopt;
    // The envelope is addressed in frames from the clip's start, so a difference that rounding
    // takes below zero becomes frame 0.
    const auto local =
        std::max<std::int64_t>(VideoAudioClip::audioFrame(t) - clip.audioStartFrame(), 0);
    VideoAudioDuckingReading result;
    result.sourceID = sourceID;
    result.revision = revision;
    result.time = t;
    if (reference)
        result.referenceDB = decibels(reference->level(t));
    result.duckGain = envelope.gain(local, VideoAudioClip::sampleRate);
    result.effectiveGain = clip.enabled ? float(result.duckGain * clip.gain) : 0.0f;
    result.isCurrent = isCurrent;
    return result;
}

} // namespace morvane
