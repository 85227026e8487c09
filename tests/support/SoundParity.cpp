/*
 * Measures loudness in two recordings and pairs it up moment by moment. levels() first asks
 * alignment() for the shift between them, then calls level() on both at matching times. Only the
 * first channel is read, and positions are counted in frames, not in floats.
 */
#include "support/SoundParity.h"

#include <algorithm>
#include <cmath>

namespace morvane::test::SoundParity {

namespace {

constexpr int rate = 48000;
constexpr std::int64_t window = rate / 20;
constexpr std::int64_t maximumShift = rate / 20;

std::int64_t frames(const std::vector<float>& interleaved) {
    return static_cast<std::int64_t>(interleaved.size() / 2);
}

// Frames outside the recording count as silence.
double sample(const std::vector<float>& interleaved, std::int64_t frame) {
    return frame >= 0 && frame < frames(interleaved) ? interleaved[std::size_t(frame) * 2] : 0.0;
}

} // namespace

double level(const std::vector<float>& interleaved, double time) {
    // For time 1.0 the window covers frames 46800 to 49199.
    const std::int64_t first = std::llround(time * rate) - window / 2;
    if (first < 0 || first + window > frames(interleaved))
        return -240;
    double power = 0;
    for (std::int64_t i = first; i < first + window; ++i)
        power += sample(interleaved, i) * sample(interleaved, i);
    power /= double(window);
    // Power is a mean square, hence the factor 10: a constant 0.1 gives 0.01, or -20 dB.
    return power > 0 ? std::max(10 * std::log10(power), -240.0) : -240;
}

std::int64_t alignment(const std::vector<float>& earlier, const std::vector<float>& later,
                       double seconds) {
    // Leaving the maximum shift free at both ends keeps i + shift inside the samples, so every
    // shift is scored over equally many real frames.
    const std::int64_t span =
        std::min({std::int64_t(std::llround(seconds * rate)), frames(earlier), frames(later)}) -
        2 * maximumShift;
    std::int64_t best = 0;
    double bestScore = -2;
    // A sound at frame 10000 in earlier and 9000 in later gives 1000. A tie keeps the lowest
    // shift.
    for (std::int64_t shift = -maximumShift; shift <= maximumShift; ++shift) {
        double product = 0, a = 0, b = 0;
        for (std::int64_t i = maximumShift; i < maximumShift + span; ++i) {
            const double x = sample(earlier, i + shift);
            const double y = sample(later, i);
            product += x * y;
            a += x * x;
            b += y * y;
        }
        const double score = a > 0 && b > 0 ? product / std::sqrt(a * b) : -1;
        if (score > bestScore) {
            bestScore = score;
            best = shift;
        }
    }
    return best;
}

std::vector<Point> levels(const std::vector<float>& first, const std::vector<float>& second,
                          double step, double floor) {
    const std::int64_t shift = alignment(first, second);
    const double offset = double(shift) / rate;
    // The end of the second recording is moved onto the first one's clock before the two are
    // compared.
    const double end =
        std::min(double(frames(first)) / rate, double(frames(second)) / rate + offset);
    std::vector<Point> points;
    // step must be positive for the loop to end. The 0.025 s is half a window, which keeps the
    // last one inside both recordings.
    for (double t = step; t + 0.025 < end; t += step) {
        const Point point{t, level(first, t), level(second, t - offset)};
        if (std::max(point.first, point.second) > floor)
            points.push_back(point);
    }
    return points;
}

} // namespace morvane::test::SoundParity
