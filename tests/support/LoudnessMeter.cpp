/*
 * Feeds stereo samples to a libebur128 meter and reads back loudness and peak; the file variant
 * decodes and cuts the sound, then takes the same route. A meter error fails the running test
 * through EXPECT, but a result is still returned.
 */
#include "support/LoudnessMeter.h"

#include "support/ExportTestSupport.h"

#include <gtest/gtest.h>

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace morvane::test {

Loudness loudness(const std::vector<float>& interleaved) {
    const std::unique_ptr<ebur128_state, void (*)(ebur128_state*)> state(
        ebur128_init(2, 48000, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK),
        [](ebur128_state* meter) { ebur128_destroy(&meter); });
    EXPECT_NE(state, nullptr);
    Loudness result;
    if (!state)
        return result;
    EXPECT_EQ(ebur128_add_frames_float(state.get(), interleaved.data(), interleaved.size() / 2),
              EBUR128_SUCCESS);
    EXPECT_EQ(ebur128_loudness_global(state.get(), &result.integrated), EBUR128_SUCCESS);
    double peak = 0;
    for (unsigned channel = 0; channel < 2; ++channel) {
        double channelPeak = 0;
        EXPECT_EQ(ebur128_true_peak(state.get(), channel, &channelPeak), EBUR128_SUCCESS);
        peak = std::max(peak, channelPeak);
    }
    // A peak of 0.5 gives about -6.02 dB; silence, with a peak of 0, gives minus infinity.
    result.truePeak = 20 * std::log10(peak);
    return result;
}

Loudness loudness(const QString& file, double start, double seconds) {
    const std::vector<float> samples = decodedSound(file, 2, 48000);
    // Rounded to whole frames before doubling, so the cut starts on a left sample: 1.5 s is frame
    // 72000, index 144000. Times past the end are clamped to it.
    const auto first =
        std::min(samples.size(), static_cast<std::size_t>(std::llround(start * 48000)) * 2);
    const auto last = std::min(
        samples.size(), static_cast<std::size_t>(std::llround((start + seconds) * 48000)) * 2);
    return loudness(std::vector<float>(samples.begin() + static_cast<std::ptrdiff_t>(first),
                                       samples.begin() + static_cast<std::ptrdiff_t>(last)));
}

} // namespace morvane::test
