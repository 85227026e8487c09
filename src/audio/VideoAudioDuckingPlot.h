#pragma once

#include "audio/VideoAudioDuckingConfiguration.h"

#include <QUuid>

#include <cstdint>
#include <optional>
#include <vector>

namespace morvane {

// The drawn ducking of one clip: column by column the loudest side-chain level and the range
// and middle of the ducking gain.
struct VideoAudioDuckingPlot {
    struct Column {
        // Timeline seconds of the column's first frame and just after its last.
        double start = 0;
        double end = 0;
        // dBFS of the loudest reference level the column touches; absent without a reference.
        std::optional<double> referenceDB;
        // Linear gains, 1 = unchanged.
        float gainMin = 1;
        float gainMax = 1;
        // At the column's middle frame.
        float gain = 1;

        bool operator==(const Column&) const = default;
    };

    QUuid clipID;
    QUuid sourceID;
    std::uint64_t revision = 0;
    double start = 0;
    double end = 0;
    double thresholdDB = 0;
    double attenuationDB = 0;
    bool hasReference = false;
    std::vector<Column> columns;
    VideoAudioDuckingConfiguration configuration;

    bool operator==(const VideoAudioDuckingPlot&) const = default;
};

} // namespace morvane
