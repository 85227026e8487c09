#pragma once

#include "speed/VideoSpeedEffect.h"

#include <optional>
#include <vector>

namespace morvane {

// The rate curve of one speed effect as the speed lane draws it inside the effect's bar: the
// samples in time order with their place across the bar and their level between the lowest and
// the highest rate of the effect, and the stretches the entry and exit ramps cover. A pure value
// of the effect and the sample count.
struct VideoSpeedEnvelopePresentation {
    struct Point {
        // Seconds on the display timeline.
        double time = 0;
        double rate = 1;
        // 0…1 across the effect's [start, end].
        double position = 0;
        // 0…1 between lowerRate and upperRate.
        double level = 0;
        bool operator==(const Point&) const = default;
    };
    struct Section {
        double start = 0;
        double end = 0;
        double duration() const { return end - start; }
        bool operator==(const Section&) const = default;
    };

    static constexpr int defaultSamples = 64;

    // An invalid effect gives no points, no sections and the range 0.5…1.5. The sample count is
    // clamped to 8…256 intervals; the ramps' bounds and the effect's ends are always points.
    explicit VideoSpeedEnvelopePresentation(const VideoSpeedEffect& effect,
                                            int samples = defaultSamples);

    // The level of a rate in 0…1; the range always includes 1.
    double level(double rate) const;

    std::vector<Point> points;
    std::optional<Section> entry;
    std::optional<Section> exit;
    double lowerRate = 0.5;
    double upperRate = 1.5;
};

} // namespace morvane
