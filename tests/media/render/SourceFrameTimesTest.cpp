/*
 * Checks the list of source frame times for a range against the times ffprobe reports for the same
 * file. The generated files have uneven, repeated or very many times, because even spacing would
 * hide an error in picking frames. A range takes in the frame already on screen at its start and
 * leaves out one that starts at its end. The last two tests cover the limit on the list's length
 * and the errors for input that cannot be served.
 */
#include "media/render/VideoMediaBackgroundRemovalAnalysisService.h"

#include "core/MorvaneError.h"
#include "media/render/FfprobeFrameTimes.h"
#include "platform/av/MediaError.h"
#include "support/MediaFixtures.h"
#include "support/MorvaneErrorExpectation.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace morvane {
namespace {

using Service = VideoMediaBackgroundRemovalAnalysisService;

// The sizes are compared first because the loop indexes both lists by the length of ours. A failed
// assertion leaves only this helper, so the calling test carries on. The tolerance of 1 µs is well
// below one tick of a 1/90000 s clock (about 11 µs), so a time that is one tick off fails.
void expectSameTimes(const std::vector<double>& ours, const std::vector<double>& theirs) {
    ASSERT_EQ(ours.size(), theirs.size());
    for (std::size_t i = 0; i < ours.size(); ++i)
        EXPECT_NEAR(ours[i], theirs[i], 1e-6) << "frame " << i;
}

// Three seconds of 160 × 120 pictures at about 30 frames a second whose times wobble by up to
// 8 ms around the 1/30 s grid, every seventh frame 12 ms late on top, still in order (a 1/90000
// time base).
QString jittered(const QString& extension) {
    // The order holds even at worst: two neighbouring wobbles differ by at most 16 ms and the late
    // shift adds 12 ms, together 28 ms, less than the 33.3 ms between grid points. The late frames
    // are 3, 10, 17 and so on.
    return test::MediaFixtures::make(
        QStringLiteral("frame-times-wobbly-3s.") + extension,
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc2=size=160x120:rate=30:duration=3"), QStringLiteral("-vf"),
         QStringLiteral("settb=1/90000,setpts='(N/30+0.008*sin(N*1.7)+"
                        "if(eq(mod(N\\,7)\\,3)\\,0.012\\,0))/TB'"),
         QStringLiteral("-fps_mode"), QStringLiteral("passthrough"),
         QStringLiteral("-enc_time_base:v"), QStringLiteral("1/90000"), QStringLiteral("-c:v"),
         QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
         QStringLiteral("-g"), QStringLiteral("15")});
}

// Two seconds of Motion JPEG at 25 frames a second in Matroska whose frames 5 and 12 repeat the
// time of the frame before them: 50 frames at 48 distinct times.
QString repeatedTimes() {
    const QString source = test::MediaFixtures::make(
        QStringLiteral("frame-times-mjpeg-2s.mkv"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc2=size=160x120:rate=25:duration=2"), QStringLiteral("-c:v"),
         QStringLiteral("mjpeg"), QStringLiteral("-q:v"), QStringLiteral("5"),
         QStringLiteral("-pix_fmt"), QStringLiteral("yuvj420p")});
    // The second pass copies the packets and rewrites only their times, so the pictures stay as
    // encoded. At 25 frames a second frame 5 moves from 0.20 s to frame 4's 0.16 s, and frame 12
    // from 0.48 s to 0.44 s.
    return test::MediaFixtures::make(
        QStringLiteral("frame-times-repeated-2s.mkv"),
        {QStringLiteral("-i"), source, QStringLiteral("-c"), QStringLiteral("copy"),
         QStringLiteral("-bsf:v"),
         QStringLiteral("setts=ts='if(eq(N\\,5)+eq(N\\,12)\\,PREV_OUTPTS\\,PTS)'")});
}

TEST(SourceFrameTimesTest, UnevenFramesMatchFfprobeInMp4AndMatroska) {
    for (const QString& extension : {QStringLiteral("mp4"), QStringLiteral("mkv")}) {
        SCOPED_TRACE(extension.toStdString());
        const QString file = jittered(extension);
        const std::vector<double> all = test::ffprobeFrameTimes(file);
        ASSERT_EQ(all.size(), 90u);
        // The wobble is there: the gaps are not all one frame of 30 a second.
        double widest = 0;
        for (std::size_t i = 1; i < all.size(); ++i)
            widest = std::max(widest, all[i] - all[i - 1]);
        // Even frames would be 33.3 ms apart; a gap above 43.3 ms shows that the encoder and the
        // container kept the uneven times, without which the comparisons below would prove little.
        ASSERT_GT(widest, 1.0 / 30 + 0.01);

        // Halfway between two frame starts, so frame 20 is the one on screen. With a keyframe at
        // least every 15 frames, the ranges also start and end away from the file's beginning.
        const double between = (all[20] + all[21]) / 2;
        struct Range {
            const char* name;
            double start;
            double end;
        };
        // The first range runs past the end of the 3 s file, which must be accepted. The last one
        // is 1 ms long and contains no frame start, yet frame 20 is shown during it and must be
        // listed.
        const std::vector<Range> ranges{
            {"the whole file", 0, 3.5},
            {"from between two frames", between, 2.2},
            {"from a frame's time to another's", all[20], all[50]},
            {"inside one frame", between, between + 0.001},
        };
        for (const Range& range : ranges) {
            SCOPED_TRACE(range.name);
            const std::vector<double> ours =
                Service::sourceFrameTimes(file, range.start, range.end);
            expectSameTimes(ours, test::framesShownDuring(all, range.start, range.end));
        }
        // The frame shown at the start counts though it starts earlier; one at the end does not.
        const std::vector<double> cut = Service::sourceFrameTimes(file, between, all[50]);
        ASSERT_FALSE(cut.empty());
        EXPECT_NEAR(cut.front(), all[20], 1e-6);
        EXPECT_LT(cut.back(), all[50]);
        EXPECT_NEAR(cut.back(), all[49], 1e-6);
        const std::vector<double> exact = Service::sourceFrameTimes(file, all[20], all[50]);
        EXPECT_NEAR(exact.front(), all[20], 1e-6) << "a frame starting at the start is its own";
        // Frames 20 to 49, since frame 50 starts exactly at the end and is left out: 50 - 20 = 30.
        EXPECT_EQ(exact.size(), 30u);
    }
}

TEST(SourceFrameTimesTest, TheIrregularTreeRecordingMatchesFfprobe) {
    const QString tree = test::opencvExamples + QStringLiteral("tree.avi");
    // This recording comes from an installed package and is not generated like the others, so its
    // absence skips the test instead of failing it.
    if (!QFile::exists(tree))
        GTEST_SKIP() << "opencv-doc's tree.avi is not installed";
    const std::vector<double> all = test::ffprobeFrameTimes(tree);
    ASSERT_GT(all.size(), 10u);
    for (const auto& [start, end] :
         {std::pair{0.0, 60.0}, std::pair{5.0, 12.0}, std::pair{all[7] + 0.01, all[30]}}) {
        SCOPED_TRACE(start);
        expectSameTimes(Service::sourceFrameTimes(tree, start, end),
                        test::framesShownDuring(all, start, end));
    }
}

TEST(SourceFrameTimesTest, RepeatedTimesAreListedOnce) {
    const QString file = repeatedTimes();
    const std::vector<double> all = test::ffprobeFrameTimes(file);
    ASSERT_EQ(all.size(), 48u) << "ffprobe sees the two repeats";
    const std::vector<double> ours = Service::sourceFrameTimes(file, 0, 2);
    expectSameTimes(ours, all);
    // The predicate finds the first neighbours that do not strictly increase, so reaching the end
    // means there is no repeat and no step back. The comparison above, with its tolerance, would
    // not notice two times less than 1 µs apart.
    EXPECT_TRUE(std::adjacent_find(ours.begin(), ours.end(),
                                   [](double a, double b) { return !(a < b); }) == ours.end());
}

TEST(SourceFrameTimesTest, AtMostThreeHundredThousandTimesAreListed) {
    // 300.5 s of 32 × 32 grey at 1,000 frames a second, in Matroska's millisecond time base.
    const QString file = test::MediaFixtures::make(
        QStringLiteral("frame-times-1000fps-300.5s.mkv"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("color=c=gray:s=32x32:r=1000:d=300.5"), QStringLiteral("-c:v"),
         QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
         QStringLiteral("-tune"), QStringLiteral("zerolatency"), QStringLiteral("-g"),
         QStringLiteral("100000")});
    // Frames start at 0, 0.001 and so on up to 299.999 s, and the one at 300 s is excluded by the
    // end: exactly 300,000 times, the largest list allowed.
    const std::vector<double> most = Service::sourceFrameTimes(file, 0, 300);
    ASSERT_EQ(most.size(), 300000u);
    EXPECT_NEAR(most.back(), 299.999, 1e-9);
    // Moving the end by 1 ms takes in the frame at 300.000 s, the 300,001st. The call must then
    // throw and not return a shortened list. The file lasts 300.5 s so that this frame exists.
    test::expectMorvaneError([&] { Service::sourceFrameTimes(file, 0, 300.001); },
                             MorvaneError::Case::invalidRange, "one time more");
}

TEST(SourceFrameTimesTest, BadRangesAndFilesAreRefused) {
    const QString video = test::MediaFixtures::standard();
    const QString sound = test::MediaFixtures::make(
        QStringLiteral("frame-times-sound-only.m4a"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("sine=frequency=1000:duration=2"), QStringLiteral("-c:a"),
         QStringLiteral("aac")});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        QString path;
        double start;
        double end;
        MorvaneError::Case error;
    };
    // The sound file has a good range but no pictures, and is reported like a bad range. The last
    // case is a well-formed range that no frame is shown in, hence its different error. NaN needs
    // its own case because every ordering comparison with it is false, so a plain start >= end
    // test would let it through.
    const std::vector<Case> cases{
        {"a file without pictures", sound, 0, 1, MorvaneError::Case::invalidRange},
        {"a negative start", video, -0.5, 1, MorvaneError::Case::invalidRange},
        {"an empty range", video, 1, 1, MorvaneError::Case::invalidRange},
        {"a reversed range", video, 2, 1, MorvaneError::Case::invalidRange},
        {"a start that is not a number", video, nan, 1, MorvaneError::Case::invalidRange},
        {"an endless range", video, 0, infinity, MorvaneError::Case::invalidRange},
        {"a range after the last frame", video, 10, 12, MorvaneError::Case::frameUnavailable},
    };
    for (const Case& c : cases)
        test::expectMorvaneError([&] { Service::sourceFrameTimes(c.path, c.start, c.end); },
                                 c.error, c.name);
    // A file that cannot be opened surfaces as the platform's MediaError, not as a MorvaneError,
    // so it cannot join the table above.
    EXPECT_THROW(Service::sourceFrameTimes(QStringLiteral("/нет/такого/файла.mp4"), 0, 1),
                 av::MediaError);
    // The token is cancelled before the call, while the file and range are valid, so cancellation
    // is the only reason left to throw.
    const CancellationTokenPtr cancelled = CancellationToken::create();
    cancelled->cancel();
    EXPECT_THROW(Service::sourceFrameTimes(video, 0, 1, cancelled), CancelledError);
}

} // namespace
} // namespace morvane
