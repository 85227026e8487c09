// The tracking step per frame against OpenCV's CSRT tracker alone, on the same frames. Run it on
// two cores when the machine is quiet: `taskset -c 0,1 build/TrackingStepBench`.
// Frames: 300 frames (10 s at 30 a second) of 960 × 540, grey noise that changes every frame
// with a 96-pixel square of fixed texture moving over it on a curve, made with ffmpeg's lavfi
// sources and decoded with the media engine into memory before any timing (a decoder working
// beside the timed calls would slow them).
// step  = BlurTrackingStepper::advance with the CSRT follower and OpenCV's face detector: the
//         follower's colour conversion and CSRT update, the grey plane, the template checks and
//         searches, and the follower's re-seeding when the step chooses another box;
// follower = OpenCvBoxFollower::update alone: the colour conversion, CSRT and its confidence;
// floor = cv::TrackerCSRT::update on the same frames in BGR, converted before the timing.
// Figures: the mean wall time per frame over frames 2 to 300; the first frame (CSRT's init and,
// for the step, its templates and the face guide's detection) is given apart. Each side runs
// twice, taking turns, at one OpenCV thread and at eight. Target: step ≤ 1.25 × floor.

#include "platform/av/VideoFrameReader.h"
#include "platform/vision/OpenCvBoxFollower.h"
#include "platform/vision/OpenCvPersonDetector.h"
#include "support/BenchFfmpeg.h"
#include "tracking/render/BlurTrackingStepper.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/tracking.hpp>

#include <cstdio>

using namespace morvane;

namespace {

constexpr int width = 960;
constexpr int height = 540;
constexpr int side = 96;
constexpr double seconds = 10;

QRectF squareAt(double time) {
    const auto even = [](double value) { return double(int(value) & ~1); };
    return {even(200 + 60 * time) / width, even(150 + 90 * std::sin(2 * M_PI * time / 5)) / height,
            double(side) / width, double(side) / height};
}

bool makeClip(const QString& output) {
    return bench::runFfmpeg(
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("color=c=gray:s=960x540:r=30:d=10,noise=alls=40:allf=t+u"),
         QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("color=c=gray:s=96x96:r=30:d=10,format=gray,"
                        "geq=lum='128+60*sin(X/5+Y/11)+50*cos(X*Y/300)'"),
         QStringLiteral("-filter_complex"),
         QStringLiteral("[0][1]overlay=x='200+60*t':y='150+90*sin(2*PI*t/5)',format=yuv420p"),
         QStringLiteral("-frames:v"), QStringLiteral("300"), QStringLiteral("-c:v"),
         QStringLiteral("libx264"), QStringLiteral("-crf"), QStringLiteral("12"),
         QStringLiteral("-threads"), QStringLiteral("2"), output});
}

double elapsedSeconds(const QElapsedTimer& clock) {
    return double(clock.nsecsElapsed()) / 1e9;
}

using Frames = std::vector<av::VideoFrame>;

struct Timing {
    double first = 0;
    double rest = 0;
    int frames = 0;
    int confident = 0;
};

Timing stepRun(const Frames& frames) {
    BlurTrackingStepper stepper({squareAt(0),
                                 0,
                                 {},
                                 false,
                                 std::nullopt,
                                 std::make_unique<vision::OpenCvBoxFollower>(),
                                 std::make_shared<vision::OpenCvPersonDetector>()});
    Timing timing;
    for (const av::VideoFrame& frame : frames) {
        QElapsedTimer clock;
        clock.start();
        stepper.advance(frame.time, [&] { return frame.image; });
        (timing.frames == 0 ? timing.first : timing.rest) += elapsedSeconds(clock);
        ++timing.frames;
    }
    for (const ReframeSample& sample : stepper.samples())
        timing.confident += sample.confident;
    return timing;
}

Timing followerRun(const Frames& frames) {
    vision::OpenCvBoxFollower follower;
    Timing timing;
    for (const av::VideoFrame& frame : frames) {
        QElapsedTimer clock;
        clock.start();
        if (timing.frames == 0) {
            follower.seed(frame.image, squareAt(0));
            timing.first += elapsedSeconds(clock);
        } else {
            const auto found = follower.update(frame.image);
            timing.confident += found && found->confidence >= BlurTrackingStepper::strongConfidence;
            timing.rest += elapsedSeconds(clock);
        }
        ++timing.frames;
    }
    return timing;
}

Timing floorRun(const Frames& frames) {
    cv::Ptr<cv::TrackerCSRT> tracker = cv::TrackerCSRT::create();
    Timing timing;
    for (const av::VideoFrame& frame : frames) {
        const QImage& image = frame.image;
        const cv::Mat rgba(image.height(), image.width(), CV_8UC4,
                           const_cast<uchar*>(image.constBits()),
                           std::size_t(image.bytesPerLine()));
        cv::Mat bgr;
        cv::cvtColor(rgba, bgr, cv::COLOR_RGBA2BGR);
        QElapsedTimer clock;
        clock.start();
        if (timing.frames == 0) {
            const QRectF box = squareAt(0);
            tracker->init(bgr, cv::Rect(int(box.x() * width), int(box.y() * height), side, side));
            timing.first += elapsedSeconds(clock);
        } else {
            cv::Rect found;
            timing.confident += tracker->update(bgr, found);
            timing.rest += elapsedSeconds(clock);
        }
        ++timing.frames;
    }
    return timing;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    QTemporaryDir folder;
    const QString clip = folder.filePath(QStringLiteral("square-960x540.mp4"));
    if (!folder.isValid() || !makeClip(clip)) {
        std::fprintf(stderr, "the clip could not be made\n");
        return 1;
    }
    Frames frames;
    av::VideoFrameReader(clip).readForward(0, seconds, [&](av::VideoFrame&& frame) {
        frames.push_back(std::move(frame));
        return true;
    });
    for (const int threads : {1, 8}) {
        cv::setNumThreads(threads);
        Timing step;
        Timing follower;
        Timing floor;
        const auto keepBest = [](Timing& best, const Timing& run, int pass) {
            if (pass == 0 || run.rest < best.rest)
                best = run;
        };
        for (int pass = 0; pass < 2; ++pass) {
            keepBest(step, stepRun(frames), pass);
            keepBest(follower, followerRun(frames), pass);
            keepBest(floor, floorRun(frames), pass);
        }
        const double stepMean = step.rest / (step.frames - 1) * 1000;
        const double floorMean = floor.rest / (floor.frames - 1) * 1000;
        std::printf("OpenCV on %d thread(s), %d frames of 960 x 540, best of two runs\n", threads,
                    step.frames);
        std::printf("step:  %.2f ms a frame (first frame %.1f ms), %d of %d samples confident\n",
                    stepMean, step.first * 1000, step.confident, step.frames);
        std::printf("follower: %.2f ms a frame (seed %.1f ms), %d of %d answers strong\n",
                    follower.rest / (follower.frames - 1) * 1000, follower.first * 1000,
                    follower.confident, follower.frames - 1);
        std::printf("floor: %.2f ms a frame (init %.1f ms), %d of %d updates found the box\n",
                    floorMean, floor.first * 1000, floor.confident, floor.frames - 1);
        std::printf("ratio: %.2f, target <= 1.25\n", stepMean / floorMean);
    }
    return 0;
}
