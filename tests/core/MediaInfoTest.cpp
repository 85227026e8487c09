/*
 * Checks the defaults of the media description and the display texts made from it for resolution,
 * frame rate and file size. Unusable or absent values have their own fallback text, a dash or
 * "VFR". The tables concentrate on the points where rounding or a sign changes the result.
 */
#include "core/MediaInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace morvane;

namespace {

TEST(MediaInfo, StartsWithDashedCodecsAndNoTracks) {
    const MediaInfo info;
    EXPECT_EQ(info.videoCodec, QStringLiteral("—"));
    EXPECT_EQ(info.audioCodec, QStringLiteral("—"));
    EXPECT_EQ(info.videoStreamIndex, 0);
    EXPECT_EQ(info.timelineStart, 0);
    EXPECT_TRUE(info.audioTracks.empty());
    EXPECT_FALSE(info.fileSize);
}

TEST(MediaInfo, ResolutionText) {
    struct Case {
        int width, height;
        const char* text;
    };
    // Both sides must be positive; a single zero or negative side replaces the whole text with a
    // dash.
    const Case cases[] = {
        {1920, 1080, "1920 × 1080"},
        {1, 1, "1 × 1"},
        {1920, 0, "—"},
        {0, 1080, "—"},
        {-2, 4, "—"},
        {0, 0, "—"},
    };
    for (const auto& c : cases) {
        MediaInfo info;
        info.width = c.width;
        info.height = c.height;
        EXPECT_EQ(info.resolutionText(), QString::fromUtf8(c.text)) << c.width << "x" << c.height;
    }
}

TEST(MediaInfo, FrameRateText) {
    struct Case {
        double rate;
        const char* text;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Rates close to a whole number lose their decimals, so 25.004 prints as 25, but 25.01 and
    // 24.5 keep two. 0.004 is positive and so prints as 0 fps, whereas zero, negative and
    // non-finite rates count as variable.
    const Case cases[] = {
        {30, "30 fps"},       {29.999, "30 fps"}, {29.97, "29.97 fps"}, {23.976, "23.98 fps"},
        {59.94, "59.94 fps"}, {25.004, "25 fps"}, {25.01, "25.01 fps"}, {24.5, "24.50 fps"},
        {0.004, "0 fps"},     {0, "VFR"},         {-1, "VFR"},          {nan, "VFR"},
        {inf, "VFR"},         {-inf, "VFR"},
    };
    for (const auto& c : cases) {
        MediaInfo info;
        info.nominalFrameRate = c.rate;
        EXPECT_EQ(info.frameRateText(), QString::fromUtf8(c.text)) << c.rate;
    }
}

TEST(MediaInfo, FileSizeTextCountsThousandsWithThreeDigits) {
    struct Case {
        std::int64_t bytes;
        const char* text;
    };
    // Units step by 1000 and keep three significant digits without trailing zeros: 1234 gives
    // 1,23, 12345 gives 12,3 and 1500 gives 1,5. The smallest int64 is listed because its
    // magnitude does not fit in the same type.
    const Case cases[] = {
        {0, "0 байт"},
        {1, "1 байт"},
        {999, "999 байт"},
        {1000, "1 КБ"},
        {1500, "1,5 КБ"},
        {1234, "1,23 КБ"},
        {12345, "12,3 КБ"},
        {123456, "123 КБ"},
        {999499, "999 КБ"},
        {999500, "1 МБ"}, // 999,5 КБ rounds to 1000 КБ and is shown in the next unit
        {12345678, "12,3 МБ"},
        {1000000000, "1 ГБ"},
        {4700000000, "4,7 ГБ"},
        {1234567890123, "1,23 ТБ"},
        {999999999999999, "1000 ТБ"}, // no unit beyond terabytes
        {std::numeric_limits<std::int64_t>::max(), "9223372 ТБ"},
        {-1500, "-1,5 КБ"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372 ТБ"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MediaInfo::byteCountText(c.bytes), QString::fromUtf8(c.text)) << c.bytes;

    MediaInfo info;
    // An absent size shows a dash, unlike a known size of zero, which reads "0 байт".
    EXPECT_EQ(info.fileSizeText(), QStringLiteral("—"));
    info.fileSize = 12345678;
    EXPECT_EQ(info.fileSizeText(), QStringLiteral("12,3 МБ"));
}

} // namespace
