/*
 * Runs the tracking stepper with the real OpenCV box follower over a synthetic clip in which the
 * target's position is known by formula. The clip is decoded once, its frames are fed to a stepper
 * in time order, and the resulting samples are compared with the computed positions. A second
 * stepper sees the same frames with a cut and a black gap put in. The formula in squareAt() and
 * the constants have to agree with the filter strings that generate the clip.
 */
#include "tracking/render/BlurTrackingStepper.h"

#include "platform/av/VideoFrameReader.h"
#include "platform/vision/OpenCvBoxFollower.h"
#include "platform/vision/OpenCvPersonDetector.h"
#include "platform/vision/OpenCvThreadScope.h"
#include "support/MediaFixtures.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>

using namespace morvane;

namespace {

// These repeat the sizes in the ffmpeg filters, so a change in one place needs the same change in
// the other.
constexpr int frameWidth = 960;
constexpr int frameHeight = 540;
constexpr int side = 96;

// 90 frames at 30 a second: grey noise that changes every frame, and over it a 96-pixel square
// of fixed texture moving right and along a sine curve (overlay keeps even pixel positions).
QString movingSquareClip() {
    // The square stays wholly in the frame: its left edge goes from 200 to about 645 and its top
    // stays between 60 and 240. A loss of tracking therefore cannot be blamed on the border.
    return test::MediaFixtures::make(
        QStringLiteral("tracking-square-960x540-seed1.mp4"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("color=c=gray:s=960x540:r=30:d=3,noise=alls=40:allf=t+u:all_seed=1"),
         QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("color=c=gray:s=96x96:r=30:d=3,format=gray,"
                        "geq=lum='128+60*sin(X/5+Y/11)+50*cos(X*Y/300)'"),
         QStringLiteral("-filter_complex"),
         QStringLiteral("[0][1]overlay=x='200+150*t':y='150+90*sin(2*PI*t/3)',format=yuv420p"),
         QStringLiteral("-frames:v"), QStringLiteral("90"), QStringLiteral("-c:v"),
         QStringLiteral("libx264"), QStringLiteral("-crf"), QStringLiteral("12")});
}

// The square's top left at `time`, as overlay places it.
QPointF squareAt(double time) {
    // Truncation comes first, then the lowest bit is cleared. At 0.5 s, x = 275 becomes 274, and y
    // = 227.9 becomes 227 and then 226.
    const auto even = [](double value) { return double(int(value) & ~1); };
    return {even(200 + 150 * time), even(150 + 90 * std::sin(2 * M_PI * time / 3))};
}

QRectF normalisedSquare(double time) {
    const QPointF corner = squareAt(time);
    return {corner.x() / frameWidth, corner.y() / frameHeight, double(side) / frameWidth,
            double(side) / frameHeight};
}

struct Frame {
    QImage image;
    double time = 0;
};

std::vector<Frame> decoded(const QString& path) {
    std::vector<Frame> frames;
    av::VideoFrameReader(path).readForward(0, 3, [&](av::VideoFrame&& frame) {
        frames.push_back({std::move(frame.image), frame.time});
        return true;
    });
    return frames;
}

// `start` must be the time of the first frame fed in, because the initial box is the square's true
// place at that moment. Each stepper gets its own follower, so the second run inherits nothing
// from the first.
BlurTrackingStepper csrtStepper(double start, std::vector<double> cuts) {
    return BlurTrackingStepper({normalisedSquare(start), start, std::move(cuts), false,
                                std::nullopt, std::make_unique<vision::OpenCvBoxFollower>(),
                                std::make_shared<vision::OpenCvPersonDetector>()});
}

} // namespace

TEST(BlurTrackingStepperWithCsrt, FollowsATexturedSquareOverNoiseAndLosesItAtACut) {
    // The scope object lives to the end of the test and so covers both runs.
    const vision::OpenCvThreadScope oneThread;
    const std::vector<Frame> frames = decoded(movingSquareClip());
    ASSERT_EQ(frames.size(), 90u);

    BlurTrackingStepper stepper = csrtStepper(frames.front().time, {});
    for (const Frame& frame : frames)
        stepper.advance(frame.time, [&] { return frame.image; });
    // The loop below pairs samples with frames by index, so it needs one sample for each frame.
    ASSERT_EQ(stepper.samples().size(), frames.size());
    double worst = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const ReframeSample& sample = stepper.samples()[i];
        EXPECT_TRUE(sample.confident) << i;
        // The vertical part is scaled by 540 / 960, so one pixel weighs the same on both axes. The
        // limit of 0.01 is then 9.6 pixels, a tenth of the square's side.
        const QPointF truth = normalisedSquare(frames[i].time).center();
        // The error in parts of the frame's width.
        const double error = std::hypot(sample.centerX - truth.x(),
                                        (sample.centerY - truth.y()) * frameHeight / frameWidth);
        worst = std::max(worst, error);
    }
    EXPECT_LE(worst, 0.01);

    // Ten black frames at a scene cut: the rest of the run is lost, the square in sight or not.
    constexpr std::size_t cut = 40;
    // The cut takes its time from frame 40 itself, so it matches the time later passed to
    // advance() exactly.
    BlurTrackingStepper cutRun = csrtStepper(frames.front().time, {frames[cut].time});
    QImage black(frameWidth, frameHeight, QImage::Format_RGBA8888);
    black.fill(Qt::black);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // Frames 40 to 49 are black and the real pictures return from frame 50 on. The square is
        // then visible again, yet the samples must stay unconfident to the end.
        const QImage& image = i >= cut && i < cut + 10 ? black : frames[i].image;
        cutRun.advance(frames[i].time, [&] { return image; });
    }
    for (std::size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(cutRun.samples()[i].confident, i < cut) << i;
}
