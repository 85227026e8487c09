#pragma once

#include <QUuid>

#include <cstdint>
#include <optional>

namespace morvane {

// The ducking of a clip at one time, as the playhead shows it.
struct VideoAudioDuckingReading {
    QUuid sourceID;
    std::uint64_t revision = 0;
    double time = 0;
    // dBFS of the side chain; absent without a reference.
    std::optional<double> referenceDB;
    // The envelope's gain.
    float duckGain = 1;
    // What the clip plays at: the ducking gain times the clip's gain, 0 while it is off.
    float effectiveGain = 1;
    bool isCurrent = false;

    bool operator==(const VideoAudioDuckingReading&) const = default;
};

} // namespace morvane
