#pragma once

#include "waveform/VideoAudioWaveformTrack.h"

#include <QString>

#include <cstdint>
#include <tuple>

namespace morvane {

// A stretch of a drawn axis that plays the sound of one source track at a fixed offset (never
// faster or slower than the source) and a fixed gain: what a detail waveform is built from.
struct TimelineWaveformVoiceSpan {
    // A media file and one of its audio tracks.
    struct Source {
        QString url;
        VideoAudioWaveformService::Track track;

        bool operator==(const Source&) const = default;
        bool operator<(const Source& other) const {
            return std::tie(url, track.kind, track.value) <
                   std::tie(other.url, other.track.kind, other.track.value);
        }
    };

    // Display frames [start, end) at 48 kHz.
    std::int64_t start = 0;
    std::int64_t end = 0;
    // The source frame heard at `start`.
    std::int64_t sourceStart = 0;
    Source source;
    float gain = 1;

    bool operator==(const TimelineWaveformVoiceSpan&) const = default;
};

} // namespace morvane
