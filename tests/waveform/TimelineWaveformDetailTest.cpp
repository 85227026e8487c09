/*
 * Checks the two halves of the zoomed-in waveform: choosing which frames to load for a visible
 * span, and drawing columns from the parts that were loaded. Window::visible turns seconds and a
 * column count into a frame range and a bin size, or gives nothing. The envelope then merges the
 * parts under each column, treating frames without a part as silence. Times are in seconds, while
 * windows and parts count frames at 48,000 a second.
 */
#include "waveform/TimelineWaveformDetail.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace morvane;
using Window = TimelineWaveformDetail::Window;

namespace {

constexpr double rate = 48000;

struct VisibleCase {
    const char* what;
    double start;
    double end;
    double duration;
    int columns;
    std::optional<Window> expected;
};

// Spreads eight equal bins over the whole part, whatever its length, so the expected peak and RMS
// do not depend on where a column cuts it.
TimelineWaveformDetail::Part part(std::int64_t start, std::int64_t end, float peak, float rms,
                                  float gain = 1) {
    const std::int64_t frames = end - start;
    return {start, end,
            VideoAudioWaveform{QStringLiteral("tile"), double(frames) / rate, rate, frames,
                               std::vector<VideoAudioWaveform::Bin>(8, {peak, rms})},
            gain};
}

} // namespace

TEST(TimelineWaveformDetail, VisibleChoosesThePowerOfTwoAndTheTilesAroundTheSpan) {
    const std::int64_t hourTile = 512 * 2048;
    // A bin takes the largest power of two not above the frames per column, and at least 1; a tile
    // is 2,048 bins. For frames 20,000–30,000 over 1,000 columns that is 10 frames a column, so 8
    // a bin and tiles of 16,384. The span lies in the second tile, and one more on each side gives
    // 0 to 49,152, cut to 40,000 on the shorter axis.
    const VisibleCase cases[] = {
        {"64 s exactly", 0, 64, 3600, 4096, Window{0, 4 * hourTile, 512}},
        {"64.001 s", 0, 64.001, 3600, 4096, std::nullopt},
        {"1,000 frames over 100 columns", 0, 1000 / rate, 600, 100, Window{0, 32768, 8}},
        {"600 frames a column, 600 s axis", 0, 60000 / rate, 600, 100,
         Window{0, 2 * hourTile, 512}},
        {"600 frames a column, 300 s axis", 0, 60000 / rate, 300, 100, std::nullopt},
        {"frames 20,000–30,000", 20000 / rate, 30000 / rate, 600, 1000, Window{0, 49152, 8}},
        {"the same on a 40,000-frame axis", 20000 / rate, 30000 / rate, 40000 / rate, 1000,
         Window{0, 40000, 8}},
        {"a tile on each side", 100000 / rate, 110000 / rate, 600, 1000, Window{81920, 131072, 8}},
        {"fewer frames than columns", 0, 50 / rate, 600, 100, Window{0, 4096, 1}},
        {"no columns", 0, 1, 600, 0, std::nullopt},
        {"4,097 columns", 0, 1, 600, 4097, std::nullopt},
        {"start after end", 2, 1, 600, 100, std::nullopt},
        {"end past the axis", 0, 601, 600, 100, std::nullopt},
        {"not a number", std::nan(""), 1, 600, 100, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Window::visible(c.start, c.end, c.duration, c.columns), c.expected);
    }
}

TEST(TimelineWaveformDetail, EnvelopeSumsThePartsUnderEachColumnInsideTheWindow) {
    TimelineWaveformDetail detail;
    // The window covers 0.1 s to 0.3 s. The parts leave frames 6,720 to 9,600 empty, which is 0.14
    // s to 0.2 s.
    detail.window = {4800, 14400, 8};
    detail.parts = {part(4800, 6720, 0.8f, 0.4f, 0.5f), part(9600, 11520, 0.6f, 0.3f),
                    part(11520, 14400, 0.2f, 0.2f)};

    // Gain 0.5 halves peak and RMS.
    const auto gained = detail.envelope(0.1, 0.14, 4);
    ASSERT_TRUE(gained);
    for (const auto& bin : *gained) {
        EXPECT_FLOAT_EQ(bin.peak, 0.4f);
        EXPECT_NEAR(bin.rms, 0.2f, 1e-6);
    }
    // Between the parts every column is silent.
    const auto gap = detail.envelope(0.14, 0.2, 3);
    ASSERT_TRUE(gap);
    for (const auto& bin : *gap)
        EXPECT_EQ(bin, VideoAudioWaveform::Bin::zero());
    // A column over two parts: the larger peak, their energies added over its width.
    const auto joined = detail.envelope(0.22, 0.26, 1);
    ASSERT_TRUE(joined);
    EXPECT_FLOAT_EQ((*joined)[0].peak, 0.6f);
    EXPECT_NEAR((*joined)[0].rms, std::sqrt((0.3 * 0.3 + 0.2 * 0.2) / 2), 1e-6);
    // Half silent, half part: the RMS over the whole column.
    const auto half = detail.envelope(0.19, 0.21, 1);
    // Frames 9,120 to 10,080: the first 480 fall in the gap and add no energy, but still count in
    // the width.
    ASSERT_TRUE(half);
    EXPECT_NEAR((*half)[0].rms, std::sqrt(0.3 * 0.3 / 2), 1e-6);

    // Outside the window, or empty: nothing. The end may be half a frame past the window.
    EXPECT_FALSE(detail.envelope(0.09, 0.12, 4));
    EXPECT_FALSE(detail.envelope(0.2, (14400 + 0.6) / rate, 4));
    EXPECT_TRUE(detail.envelope(0.2, (14400 + 0.4) / rate, 4));
    EXPECT_FALSE(detail.envelope(0.12, 0.12, 4));
    EXPECT_FALSE(detail.envelope(0.1, 0.2, 0));
}
