// The object tracker over a minute of 1080p against its floors. Run it from the source folder
// when the machine is quiet, on two cores and on all of them: `taskset -c 0,1
// build/ObjectTrackerBench` (the ffmpeg runs inherit the two cores) and `build/ObjectTrackerBench`.
// Clip: 60 s of 1920 × 1080 at 30 frames a second, H.264 (ultrafast, x264's default key frame
// interval of 250 frames: the long groups of pictures of a camera), testsrc2 with a 160-pixel
// textured square moving over it; made with ffmpeg and read once before the timing.
// forward  = VideoBlurTrackingService::track over the minute, canvas 960 px, 30 frames a second:
//            opening, the seed frame, decoding, scaling to the canvas, the tracking step (the box
//            follower: its own filter, its checks, CSRT on the pictures it doubts) and the samples;
// backward = VideoBlurTrackingService::trackBackward over the same minute from its end: the
//            same work, with the frames read newest first a second at a time;
// csrt     = cv::TrackerCSRT::update alone, with the follower's settings, on the same canvas
//            frames in BGR (decoded and converted outside the timing): the bare loop of updates;
// ffmpeg   = `ffmpeg -v error -i F -vf scale=960:-2 -f null -`: decoding and scaling the same
//            frames with the ffmpeg program.
// Forward and ffmpeg run three times each, taking turns, so that a change of the machine's load
// meets both alike; their medians are compared.
// Targets: forward ≤ 1.5 × ffmpeg on two cores (and ≤ 5 × on 8 cores); forward ≤ 1.3 × csrt;
// backward ≤ 1.5 × forward.

#include "platform/av/VideoFrameReader.h"
#include "platform/vision/CsrtFollowing.h"
#include "support/BenchFfmpeg.h"
#include "tracking/render/VideoBlurTrackingService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/tracking.hpp>

#include <cmath>
#include <cstdio>
#include <vector>

using namespace morvane;

namespace {

constexpr int width = 1920;
constexpr int height = 1080;
constexpr double seconds = 60;

using bench::timed;

VideoBlurTrackingService::Request requestOn(const QString& clip, double from) {
    VideoBlurTrackingService::Request request;
    request.url = clip;
    request.region.start = 0;
    request.region.end = seconds;
    request.region.box = SubjectBox::fromRect(bench::movingSquareAt(from));
    request.from = from;
    request.sourceWidth = width;
    request.sourceHeight = height;
    request.cameraFraming = false;
    return request;
}

// How many samples lie within a hundredth of the square's centre.
int onThePath(const VideoBlurRegion& region) {
    int near = 0;
    for (const ReframeSample& sample : region.samples->vector()) {
        const QPointF center = bench::movingSquareAt(sample.time).center();
        near += std::abs(sample.centerX - center.x()) < 0.01 &&
                std::abs(sample.centerY - center.y()) < 0.01;
    }
    return near;
}

// CSRT's updates alone on the canvas frames; the decoding and conversion are not timed.
double csrtLoop(const QString& clip, int& found) {
    av::VideoFrameReader::Options options;
    options.maximumSize = QSize(960, 540);
    av::VideoFrameReader reader(clip, options);
    cv::Ptr<cv::TrackerCSRT> tracker = cv::TrackerCSRT::create(csrtFollowingParams());
    double total = 0;
    bool started = false;
    reader.readForward(0, seconds, [&](av::VideoFrame&& frame) {
        const QImage& image = frame.image;
        const cv::Mat rgba(image.height(), image.width(), CV_8UC4,
                           const_cast<uchar*>(image.constBits()),
                           std::size_t(image.bytesPerLine()));
        cv::Mat bgr;
        cv::cvtColor(rgba, bgr, cv::COLOR_RGBA2BGR);
        if (!started) {
            const QRectF box = bench::movingSquareAt(0);
            tracker->init(bgr, cv::Rect(int(box.x() * image.width()), int(box.y() * image.height()),
                                        int(box.width() * image.width()),
                                        int(box.height() * image.height())));
            started = true;
            return true;
        }
        cv::Rect box;
        total += timed([&] { found += tracker->update(bgr, box); });
        return true;
    });
    return total;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    QTemporaryDir folder;
    const std::optional<QString> made =
        bench::preparedMovingSquareClip(folder.isValid() ? folder.path() : QString());
    if (!made)
        return 1;
    const QString& clip = *made;

    const VideoBlurTrackingService service;
    const auto ffmpeg = [&] {
        QProcess::execute(QStringLiteral("ffmpeg"),
                          {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"),
                           clip, QStringLiteral("-vf"), QStringLiteral("scale=960:-2"),
                           QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
    };
    VideoBlurRegion forward;
    std::vector<double> forwardRuns;
    std::vector<double> ffmpegRuns;
    for (int turn = 0; turn < 3; ++turn) {
        forwardRuns.push_back(timed([&] { forward = service.track(requestOn(clip, 0), {}, {}); }));
        ffmpegRuns.push_back(timed(ffmpeg));
    }
    const double forwardSeconds = bench::median(forwardRuns);
    const double ffmpegSeconds = bench::median(ffmpegRuns);
    VideoBlurRegion backward;
    const double backwardSeconds = timed(
        [&] { backward = service.trackBackward(requestOn(clip, seconds - 0.1), {}, {}, {}); });
    int found = 0;
    const double csrtSeconds = csrtLoop(clip, found);

    std::printf("forward:  %.2f s (median of %.2f, %.2f, %.2f), %zu samples, %d on the path\n",
                forwardSeconds, forwardRuns[0], forwardRuns[1], forwardRuns[2],
                forward.samples->size(), onThePath(forward));
    std::printf("ffmpeg:   %.2f s (median of %.2f, %.2f, %.2f)\n", ffmpegSeconds, ffmpegRuns[0],
                ffmpegRuns[1], ffmpegRuns[2]);
    std::printf("backward: %.2f s, %zu samples, %d on the path\n", backwardSeconds,
                backward.samples->size(), onThePath(backward));
    std::printf("csrt:     %.2f s of updates, %d found the box\n", csrtSeconds, found);
    std::printf("forward / ffmpeg: %.2f (target <= 1.5 on 2 cores, <= 5 on 8); forward / csrt: "
                "%.2f (target <= 1.3); backward / forward: %.2f (target <= 1.5)\n",
                forwardSeconds / ffmpegSeconds, forwardSeconds / csrtSeconds,
                backwardSeconds / forwardSeconds);
    return 0;
}
