#include "audio/VideoAudioRMSCache.h"

#include <gtest/gtest.h>

using namespace morvane;

namespace {

VideoAudioRMS curveOf(std::size_t levels) {
    return {0.02, double(levels) * 0.02, std::vector<float>(levels, 0.5f)};
}

TEST(VideoAudioRMSCache, KeepsEightCurvesAndSixteenMebibytesLeastRecentlyUsedFirst) {
    VideoAudioRMSCache cache;
    for (int i = 0; i < 8; ++i)
        cache.store(QString::number(i), curveOf(10));
    // Using curve 0 makes curve 1 the oldest: the ninth curve pushes it out.
    EXPECT_TRUE(cache.find(QStringLiteral("0")));
    cache.store(QStringLiteral("8"), curveOf(10));
    EXPECT_FALSE(cache.find(QStringLiteral("1")));
    EXPECT_TRUE(cache.find(QStringLiteral("0")));
    EXPECT_TRUE(cache.find(QStringLiteral("8")));

    // 4 bytes a level: 3,000,000 + 1,194,304 levels fill 16 MiB exactly; one level more
    // pushes out the least recently used.
    VideoAudioRMSCache costly;
    costly.store(QStringLiteral("a"), curveOf(3'000'000));
    costly.store(QStringLiteral("b"), curveOf(1'194'304));
    EXPECT_TRUE(costly.find(QStringLiteral("a")));
    EXPECT_TRUE(costly.find(QStringLiteral("b")));
    costly.store(QStringLiteral("c"), curveOf(1));
    EXPECT_FALSE(costly.find(QStringLiteral("a")));
    EXPECT_EQ(costly.find(QStringLiteral("c")), curveOf(1));
}

} // namespace
