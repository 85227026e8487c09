#include "media/render/VideoMediaBackgroundRemovalAnalysisService.h"

#include "foreground/render/VideoForegroundRenderer.h"
#include "media/render/FfprobeFrameTimes.h"
#include "platform/JobRegistry.h"
#include "support/AwaitTask.h"
#include "support/EventLoop.h"

#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

namespace morvane {
namespace {

// The example film of Debian's opencv-doc: 720 × 528 MPEG-4 Visual at 23.976 frames a second in
// AVI, its B-frames packed two to a packet. Between 2 s and about 5 s a woman in a purple dress
// talks at a table, her face at about x 190…360, y 110…300 at 4 s; then the scene cuts to the man
// across the table.
const QString megamind = test::opencvExamples + QStringLiteral("Megamind.avi");
constexpr int width = 720;
constexpr int height = 528;

// The face, picked at 4 s, over [2, 6).
VideoForegroundMask pickedFace() {
    VideoForegroundMask picked;
    picked.region.start = 2;
    picked.region.end = 6;
    picked.region.mode = VideoBlurMode::object;
    picked.region.box = {190.0 / width, 110.0 / height, 170.0 / width, 190.0 / height};
    return picked;
}

TrackingCanvasState filmCanvas() {
    TrackingCanvasState canvas;
    canvas.sourceIdentity = QString(64, u'a');
    canvas.clockIdentity = QString(64, u'c');
    canvas.sourceWidth = width;
    canvas.sourceHeight = height;
    return canvas;
}

// How a job of the foreground feature ends.
struct Outcome {
    std::optional<VideoForegroundMask> result;
    bool cancelled = false;
    bool ended = false;
    std::atomic<double> progress{0};
};

// The background-removal job as the foreground feature runs it: the analysis awaited in a job of
// the registry, its result kept only when the job was not cancelled. The job cancels itself once
// the progress passes `cancelAt`.
QCoro::Task<void> removeBackground(QString film, double cancelAt, Outcome* outcome,
                                   CancellationTokenPtr token) {
    try {
        QCoro::Task<VideoForegroundMask> analysis =
            VideoMediaBackgroundRemovalAnalysisService().analyze(
                film, pickedFace(), 4, filmCanvas(),
                [outcome, cancelAt, token](double fraction) {
                    outcome->progress = fraction;
                    if (fraction >= cancelAt)
                        token->cancel();
                },
                token);
        VideoForegroundMask result = co_await std::move(analysis);
        token->checkCancellation();
        outcome->result = std::move(result);
    } catch (const CancelledError&) {
        outcome->cancelled = true;
    }
    outcome->ended = true;
}

TEST(BackgroundRemovalRealRunTest, TheFaceIsFollowedBothWaysAndMaskedOverTheRange) {
    if (!QFile::exists(megamind))
        GTEST_SKIP() << "opencv-doc's Megamind.avi is not installed";
    const VideoForegroundMask picked = pickedFace();
    ASSERT_TRUE(picked.isValid());
    const TrackingCanvasState canvas = filmCanvas();

    std::mutex reported;
    std::vector<double> progress;
    const VideoForegroundMask result =
        test::waitForTask(VideoMediaBackgroundRemovalAnalysisService().analyze(
            megamind, picked, 4, canvas, [&](double fraction) {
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
        test::framesShownDuring(test::ffprobeFrameTimes(megamind), 2, 6);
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

namespace morvane {
namespace {

TEST(BackgroundRemovalRealRunTest, AJobCancelledWhileTrackingBackEndsWithoutAResult) {
    if (!QFile::exists(megamind))
        GTEST_SKIP() << "opencv-doc's Megamind.avi is not installed";
    Outcome outcome;
    JobRegistry jobs;
    jobs.start(QStringLiteral("backgroundRemoval"), [&](CancellationTokenPtr token) {
        // Cancelled a quarter into the backward share (0 → 0.225).
        return removeBackground(megamind, 0.05, &outcome, std::move(token));
    });
    ASSERT_TRUE(test::waitUntil([&] { return outcome.ended; }));
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_FALSE(outcome.result);
    EXPECT_LT(outcome.progress.load(), 0.225) << "the run stopped inside the backward share";
    EXPECT_TRUE(jobs.drain(std::chrono::seconds(30)));
}

} // namespace
} // namespace morvane
