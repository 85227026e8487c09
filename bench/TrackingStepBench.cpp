// The tracking step per frame against OpenCV's CSRT tracker alone, on the same frames. Run it on
// two cores when the machine is quiet: `taskset -c 0,1 build/TrackingStepBench`.
// Frames: 300 frames (10 s at 30 a second) of 960 × 540, grey noise that changes every frame
// with a 96-pixel square of fixed texture moving over it on a curve, made with ffmpeg's lavfi
// sources and decoded with the media engine into memory before any timing (a decoder working
// beside the timed calls would slow them).
// step  = BlurTrackingStepper::advance with the CSRT follower and OpenCV's face detector: the
//         follower's colour conversion and CSRT update, the grey plane, the template checks and
//         searches, and the follower's re-seeding when the step chooses another box;
// searching = the same step with the follower's confidence capped at 0.3, below the strong
//         gate: the hard case, where the motion-limited template searches run on every frame;
// follower = OpenCvBoxFollower::update alone: the colour conversion, CSRT and its confidence;
// floor = cv::TrackerCSRT::update with the follower's settings on the same frames in BGR,
//         converted before the timing.
// Figures: the mean wall time per frame over frames 2 to 300; the first frame (CSRT's init and,
// for the step, its templates and the face guide's detection) is given apart. The sides take
// turns frame by frame, at one OpenCV thread and then at eight. Target: step ≤ 1.25 × floor.

#include "platform/av/VideoFrameReader.h"
#include "platform/vision/CsrtFollowing.h"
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

#include <algorithm>
#include <cstdio>
#include <functional>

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
         QStringLiteral("color=c=gray:s=960x540:r=30:d=10,noise=alls=40:allf=t+u:all_seed=1"),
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
    int confident = 0;

    void add(int frame, double seconds) { (frame == 0 ? first : rest) += seconds; }
};

struct Timings {
    Timing step;
    Timing searching;
    Timing follower;
    Timing floor;
};

// The CSRT follower never sure enough to win without a search: the step then searches with
// both templates on every frame.
class DoubtfulFollower : public vision::BoxFollower {
public:
    void seed(const QImage& picture, const QRectF& box) override { inner.seed(picture, box); }
    std::optional<Observation> update(const QImage& picture) override {
        auto answer = inner.update(picture);
        if (answer)
            answer->confidence = std::min(answer->confidence, 0.3);
        return answer;
    }

private:
    vision::OpenCvBoxFollower inner;
};

BlurTrackingStepper stepperWith(std::unique_ptr<vision::BoxFollower> follower) {
    return BlurTrackingStepper({squareAt(0),
                                0,
                                {},
                                false,
                                std::nullopt,
                                std::move(follower),
                                std::make_shared<vision::OpenCvPersonDetector>()});
}

// The sides over the frames, taking turns frame by frame (in an order that rotates), so that
// the load of the machine weighs on all of them alike.
Timings measure(const Frames& frames) {
    BlurTrackingStepper stepper = stepperWith(std::make_unique<vision::OpenCvBoxFollower>());
    BlurTrackingStepper searching = stepperWith(std::make_unique<DoubtfulFollower>());
    vision::OpenCvBoxFollower follower;
    cv::Ptr<cv::TrackerCSRT> tracker = cv::TrackerCSRT::create(csrtFollowingParams());
    Timings timings;
    for (int i = 0; i < int(frames.size()); ++i) {
        const av::VideoFrame& frame = frames[std::size_t(i)];
        const QImage& image = frame.image;
        const cv::Mat rgba(image.height(), image.width(), CV_8UC4,
                           const_cast<uchar*>(image.constBits()),
                           std::size_t(image.bytesPerLine()));
        cv::Mat bgr;
        cv::cvtColor(rgba, bgr, cv::COLOR_RGBA2BGR);
        const std::function<void()> sides[] = {
            [&] { stepper.advance(frame.time, [&] { return image; }); },
            [&] { searching.advance(frame.time, [&] { return image; }); },
            [&] {
                if (i == 0) {
                    follower.seed(image, squareAt(0));
                    return;
                }
                const auto found = follower.update(image);
                timings.follower.confident +=
                    found && found->confidence >= BlurTrackingStepper::strongConfidence;
            },
            [&] {
                if (i == 0) {
                    const QRectF box = squareAt(0);
                    tracker->init(
                        bgr, cv::Rect(int(box.x() * width), int(box.y() * height), side, side));
                    return;
                }
                cv::Rect found;
                timings.floor.confident += tracker->update(bgr, found);
            }};
        Timing* timing[] = {&timings.step, &timings.searching, &timings.follower, &timings.floor};
        for (int turn = 0; turn < 4; ++turn) {
            const int which = (i + turn) % 4;
            QElapsedTimer clock;
            clock.start();
            sides[which]();
            timing[which]->add(i, elapsedSeconds(clock));
        }
    }
    for (const ReframeSample& sample : stepper.samples())
        timings.step.confident += sample.confident;
    for (const ReframeSample& sample : searching.samples())
        timings.searching.confident += sample.confident;
    return timings;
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
    const int count = int(frames.size());
    for (const int threads : {1, 8}) {
        cv::setNumThreads(threads);
        const Timings timings = measure(frames);
        const auto mean = [&](const Timing& timing) { return timing.rest / (count - 1) * 1000; };
        std::printf("OpenCV on %d thread(s), %d frames of 960 x 540\n", threads, count);
        std::printf("step:     %.2f ms a frame (first frame %.1f ms), %d of %d samples confident\n",
                    mean(timings.step), timings.step.first * 1000, timings.step.confident, count);
        std::printf("searching: %.2f ms a frame (first frame %.1f ms), %d of %d samples "
                    "confident\n",
                    mean(timings.searching), timings.searching.first * 1000,
                    timings.searching.confident, count);
        std::printf("follower: %.2f ms a frame (seed %.1f ms), %d of %d answers strong\n",
                    mean(timings.follower), timings.follower.first * 1000,
                    timings.follower.confident, count - 1);
        std::printf("floor:    %.2f ms a frame (init %.1f ms), %d of %d updates found the box\n",
                    mean(timings.floor), timings.floor.first * 1000, timings.floor.confident,
                    count - 1);
        std::printf("ratio step / floor: %.2f, target <= 1.25; searching / floor: %.2f\n",
                    mean(timings.step) / mean(timings.floor),
                    mean(timings.searching) / mean(timings.floor));
    }
    return 0;
}
