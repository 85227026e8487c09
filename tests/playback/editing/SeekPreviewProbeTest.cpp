/*
 * Checks how the JSON of ffprobe becomes the facts that decide on a proxy: time scale, rotation,
 * colours, packet times and target size. One test parses a complete report; the table tests fill
 * single fields of a stream and compare the derived value, where an empty optional means that no
 * proxy can be made from it.
 */
#include "playback/editing/SeekPreviewProbe.h"

#include "platform/JsonError.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

using Probe = SeekPreviewCache::Probe;

TEST(SeekPreviewProbeTest, OnlyATimeBaseOfOneOverAPositive32BitIntegerGivesATimeScale) {
    // Signs, fractions and an empty denominator are refused, and 2147483648 is one more than a
    // signed 32-bit integer holds.
    const struct {
        const char* timeBase;
        std::optional<std::int32_t> expected;
    } cases[] = {
        {"1/30000", 30000},   {"1/15360", 15360}, {"1001/30000", {}}, {"1/0", {}},
        {"1/-25", {}},        {"1/+25", {}},      {"1/25.0", {}},     {"1/", {}},
        {"1/2147483648", {}}, {"30000", {}},
    };
    for (const auto& item : cases) {
        Probe::Stream stream;
        stream.time_base = item.timeBase;
        EXPECT_EQ(stream.timeScale(), item.expected) << item.timeBase;
    }
}

TEST(SeekPreviewProbeTest, TheJsonOfFfprobeGivesTheStreamsFactsAndThePacketsTimes) {
    const Probe probe = Probe::fromJson(R"({
        "packets": [
            {"pts": 2002, "duration": 1001, "flags": "__"},
            {"pts": 0, "duration": 1001, "flags": "K_"},
            {"duration": 1001, "flags": "__"}
        ],
        "streams": [{
            "codec_name": "h264", "pix_fmt": "yuv420p", "time_base": "1/30000",
            "width": 2160, "height": 3840, "start_pts": 0,
            "color_space": "bt709", "color_range": "tv",
            "side_data_list": [{"side_data_type": "CPB"}, {"rotation": -90}, {"rotation": 90}],
            "tags": {"language": "und"}
        }]
    })");
    ASSERT_EQ(probe.streams.size(), 1u);
    const Probe::Stream& stream = probe.streams.front();
    // The first side data entry with a rotation wins, so the later 90 is ignored. The aspect ratio
    // is absent from the JSON and falls back to 1:1.
    EXPECT_EQ(stream.rotation(), -90);
    EXPECT_EQ(stream.sampleAspectRatio(), "1:1");
    EXPECT_EQ(stream.colors(),
              (std::map<QString, QString>{{"-color_range", "tv"}, {"-colorspace", "bt709"}}));
    EXPECT_TRUE(stream.allowsProxy());
    // The long side is the height here: 2160 * 1536 / 3840 = 864. The rotation does not swap the
    // sides.
    EXPECT_EQ(stream.proxySize(), QSize(864, 1536));
    // Times are sorted and the packet without one is left out, while `packets` keeps the order of
    // the JSON.
    EXPECT_EQ(probe.timestamps(), (std::vector<std::int64_t>{0, 2002}));
    EXPECT_FALSE(probe.hasDistinctTimestamps()); // one packet has no time
    EXPECT_TRUE(probe.packets[1].isKey());

    EXPECT_THROW(Probe::fromJson(R"({"streams": []})"), JsonError);
    EXPECT_THROW(Probe::fromJson(R"({"streams": [{"codec_name": "h264"}], "packets": []})"),
                 JsonError);
}

TEST(SeekPreviewProbeTest, TheProxyKeepsTheProportionsWithALongSideOf1536) {
    const struct {
        int width;
        int height;
        std::optional<QSize> expected;
    } cases[] = {
        {3840, 2160, QSize(1536, 864)},
        {4096, 2160, QSize(1536, 810)},
        {3840, 2400, QSize(1536, 960)},
        {3840, 2178, {}}, // 871 high: odd
        {4000, 3000, QSize(1536, 1152)},
        {4096, 2304, QSize(1536, 864)},
        {3900, 2160, {}}, // 1536x850 would change the proportion
    };
    // In the accepted rows the short side comes out whole and even, as in 2160 * 1536 / 4096 =
    // 810. For 3900x2160 it would be 850.7, so there is no size to give.
    for (const auto& item : cases) {
        Probe::Stream stream;
        stream.width = item.width;
        stream.height = item.height;
        EXPECT_EQ(stream.proxySize(), item.expected) << item.width << "x" << item.height;
    }
}

} // namespace
} // namespace morvane
