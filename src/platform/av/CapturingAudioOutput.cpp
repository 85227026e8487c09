/*
 * Wraps the caller's pull function in one that fills the buffer and then appends a copy of it to a
 * growing record, whose readers and writers share one mutex.
 */
#include "platform/av/CapturingAudioOutput.h"

#include <algorithm>

namespace morvane::av {

namespace {

// Room for this much sound is reserved ahead, so that the pull path rarely reallocates.
constexpr std::size_t reservedSamples = std::size_t(10) * AudioOutput::sampleRate * 2;

} // namespace

CapturingAudioOutput::CapturingAudioOutput() {
    samples.reserve(reservedSamples);
}

void CapturingAudioOutput::start(Pull pull) {
    NullAudioOutput::start([this, pull = std::move(pull)](float* interleaved, std::int64_t frames) {
        // An empty pull function still has to leave defined samples, so silence is written and
        // recorded.
        if (pull)
            pull(interleaved, frames);
        else
            std::fill(interleaved, interleaved + frames * channels, 0.0f);
        record(interleaved, frames);
    });
}

std::vector<float> CapturingAudioOutput::captured() const {
    std::lock_guard lock(mutex);
    return samples;
}

void CapturingAudioOutput::clear() {
    std::lock_guard lock(mutex);
    // Clearing a vector keeps its capacity, so the reserved room remains for the next recording.
    samples.clear();
}

void CapturingAudioOutput::record(const float* interleaved, std::int64_t frames) {
    std::lock_guard lock(mutex);
    samples.insert(samples.end(), interleaved, interleaved + frames * channels);
}

} // namespace morvane::av
