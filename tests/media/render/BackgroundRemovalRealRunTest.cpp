#include "media/render/VideoMediaBackgroundRemovalAnalysisService.h"

#include "foreground/render/VideoForegroundRenderer.h"
#include "media/render/FfprobeFrameTimes.h"
#include "support/AwaitTask.h"
#include "support/MediaFixtures.h"

#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace morvane {
namespace {

// The example film of Debian's opencv-doc: 720 × 528 MPEG-4 Part 2 at 23.976 frames a second in
// AVI. Between 2 s and about 5 s a woman in a purple dress talks at a table, her face at about
// x 190…360, y 110…300 at 4 s; then the scene cuts to the man across the table.
//
// The film stores its B-frames packed two to a packet; the engine's exact-frame reader hands out
// the neighbouring frame for some of those after a seek, which the backward run's reads meet. The
// pictures are therefore unpacked by stream copy (the same frames at the same times, nothing
// re-encoded) before the analysis.
TEST(BackgroundRemovalRealRunTest, TheFaceIsFollowedBothWaysAndMaskedOverTheRange) {
    const QString original = test::opencvExamples + QStringLiteral("Megamind.avi");
    if (!QFile::exists(original))
        GTEST_SKIP() << "opencv-doc's Megamind.avi is not installed";
    const QString film = test::MediaFixtures::make(
        QStringLiteral("megamind-unpacked.avi"),
        {QStringLiteral("-i"), original, QStringLiteral("-map"), QStringLiteral("0:v"),
         QStringLiteral("-c"), QStringLiteral("copy"), QStringLiteral("-bsf:v"),
         QStringLiteral("mpeg4_unpack_bframes")});
    constexpr int width = 720;
    constexpr int height = 528;
    VideoForegroundMask picked;
    picked.region.start = 2;
    picked.region.end = 6;
    picked.region.mode = VideoBlurMode::object;
    picked.region.box = {190.0 / width, 110.0 / height, 170.0 / width, 190.0 / height};
    ASSERT_TRUE(picked.isValid());
    TrackingCanvasState canvas;
    canvas.sourceIdentity = QString(64, u'a');
    canvas.clockIdentity = QString(64, u'c');
    canvas.sourceWidth = width;
    canvas.sourceHeight = height;

    std::mutex reported;
    std::vector<double> progress;
    const VideoForegroundMask result =
        test::waitForTask(VideoMediaBackgroundRemovalAnalysisService().analyze(
            film, picked, 4, canvas, [&](double fraction) {
                const std::lock_guard lock(reported);
                progress.push_back(fraction);
            }));

    EXPECT_TRUE(result.isValid());
    EXPECT_FALSE(result.needsAnalysis()) << "the masks cover the range";
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_LT(progress.front(), 0.05);
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);

    // The track reaches both ends of the range.
    ASSERT_TRUE(result.region.samples);
    const CowVector<ReframeSample>& samples = *result.region.samples;
    ASSERT_FALSE(samples.empty());
    EXPECT_LE(samples.front().time, 2 + 1e-6);
    EXPECT_GE(samples.back().time, 6 - 1e-6);

    // One frame time per frame of the film shown in the range, as ffprobe decodes them.
    ASSERT_TRUE(result.region.sourceFrameTimes);
    const std::vector<double> expected =
        test::framesShownDuring(test::ffprobeFrameTimes(original), 2, 6);
    const std::vector<double>& times = result.region.sourceFrameTimes->vector();
    ASSERT_EQ(times.size(), expected.size());
    for (std::size_t i = 0; i < times.size(); ++i)
        EXPECT_NEAR(times[i], expected[i], 1e-6) << i;

    // At the seed the subject's mask lies on the face.
    const QImage subject = VideoForegroundRenderer::mask(result, 4, QSizeF(width, height));
    ASSERT_FALSE(subject.isNull());
    const QImage grey = subject.convertToFormat(QImage::Format_Grayscale8);
    long inside = 0;
    long outside = 0;
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x) {
            if (grey.constScanLine(y)[x] <= 127)
                continue;
            const bool onFace = 170 <= x && x < 380 && 90 <= y && y < 320;
            (onFace ? inside : outside)++;
        }
    EXPECT_GT(inside, 170 * 190 / 4) << "a good part of the face is kept";
    EXPECT_GT(inside, 4 * outside) << "little beyond the face's box is kept";
}

} // namespace
} // namespace morvane
