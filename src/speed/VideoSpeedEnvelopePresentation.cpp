/*
 * Turns one valid effect into the points, levels and ramp stretches that a bar can be drawn from.
 * The constructor works in a fixed order: the ramp sections first, since their bounds join the
 * evenly spaced sample times, then the rate range, then one point per distinct time. The range has
 * to be set before the points are made, because level divides by its width.
 */
#include "speed/VideoSpeedEnvelopePresentation.h"

#include <algorithm>

namespace morvane {

namespace {

// Negative or not a number becomes 0; then at most 1.
double unit(double value) {
    return value >= 0 ? std::min(value, 1.0) : 0.0;
}

std::optional<VideoSpeedEnvelopePresentation::Section> section(double start, double end) {
    if (!(start < end))
        return std::nullopt;
    return VideoSpeedEnvelopePresentation::Section{start, end};
}

} // namespace

VideoSpeedEnvelopePresentation::VideoSpeedEnvelopePresentation(const VideoSpeedEffect& e,
                                                               int samples) {
    if (!e.isValid())
        return;
    const VideoSpeedEffect::Ramps ramps = e.effectiveRamps();
    const double envelopeStart = e.resolvedEnvelopeStart();
    const double envelopeEnd = e.resolvedEnvelopeEnd();
    if (ramps.entry > 0)
        entry =
            section(std::max(envelopeStart, e.start), std::min(envelopeStart + ramps.entry, e.end));
    if (ramps.exit > 0)
        exit = section(std::max(envelopeEnd - ramps.exit, e.start), std::min(envelopeEnd, e.end));

    const int n = std::clamp(samples, 8, 256);
    std::vector<double> times;
    // Room for n + 1 even samples, the two ends and up to four section bounds.
    times.reserve(n + 7);
    for (const auto& bounds : {entry, exit})
        if (bounds) {
            times.push_back(bounds->start);
            times.push_back(bounds->end);
        }
    for (int i = 0; i <= n; ++i)
        times.push_back(e.start + e.duration() * i / n);
    times.push_back(e.start);
    times.push_back(e.end);
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());

    upperRate = std::max({1.0, e.entryRate, e.rate, e.exitRate});
    lowerRate = std::min({1.0, e.entryRate, e.rate, e.exitRate});
    // The range includes 1, so a spread this small means every rate is about 1; the wider range
    // keeps level from dividing by almost zero and puts rate 1 at 0.5.
    if (upperRate - lowerRate < 1e-9) {
        lowerRate = 0.5;
        upperRate = 1.5;
    }
    points.reserve(times.size());
    for (const double time : times) {
        const double rate = e.rateWithinInterval(time);
        points.push_back({time, rate, unit((time - e.start) / e.duration()), level(rate)});
    }
}

double VideoSpeedEnvelopePresentation::level(double rate) const {
    return unit((rate - lowerRate) / (upperRate - lowerRate));
}

} // namespace morvane
