/*
 * Tracks a drawn square and a recorded walker with trackers that really look at the pictures, and
 * compares the paths with positions known beforehand. A request is seeded with the clip's own box
 * at the time tracking begins, and the returned samples are held against the clip's box at each
 * sample's own time. Under a layout plan the clip's box no longer tells where the square is, so
 * its place is measured on rendered canvas pictures instead. Positions are fractions of the
 * picture, so a tolerance of 0.01 is one hundredth of its width or height.
 */
#include "reframe/VerticalReframe.h"
#include "tracking/render/BlurObjectTracker.h"
#include "tracking/render/VideoBlurTrackingService.h"

#include "platform/vision/OpenCvPersonDetector.h"
#include "reframe/render/PersonTrackingService.h"
#include "reframe/render/VideoTrackingCanvas.h"
#include "tracking/render/TrackingClips.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace morvane;

namespace {

VideoBlurTrackingService::Request requestOn(const test::TrackingClips::Square& clip, double start,
                                            double end, double from) {
    VideoBlurTrackingService::Request request;
    request.url = clip.make();
    request.region.start = start;
    request.region.end = end;
    // The seed has to lie on the square at `from`, not at the region's start: in a run from 4 s on
    // a region that starts at 0.5 s, the moving square is elsewhere by then.
    request.region.box = SubjectBox::fromRect(clip.box(from));
    request.from = from;
    request.sourceWidth = clip.size.width();
    request.sourceHeight = clip.size.height();
    request.cameraFraming = false;
    return request;
}

void expectOnThePath(const VideoBlurRegion& tracked, const test::TrackingClips::Square& clip) {
    ASSERT_TRUE(tracked.samples);
    for (const ReframeSample& sample : tracked.samples->vector()) {
        // The expected center is asked for at the sample's own time, so the check holds for
        // forward, backward and joined paths alike.
        const QPointF center = clip.box(sample.time).center();
        EXPECT_NEAR(sample.centerX, center.x(), 0.01) << sample.time;
        EXPECT_NEAR(sample.centerY, center.y(), 0.01) << sample.time;
        EXPECT_TRUE(sample.confident) << sample.time;
    }
}

TEST(VideoBlurTrackingServiceCsrtTest, FollowsAMovingSquareForwardAndBackward) {
    const VideoBlurTrackingService service;
    const test::TrackingClips::Square clip = test::TrackingClips::movingSquare();

    const VideoBlurRegion forward = service.track(requestOn(clip, 1, 5.5, 1), {}, {});
    expectOnThePath(forward, clip);
    // 4.5 s at 30 frames a second are 135 frames, and one more sample closes the range at 5.5.
    EXPECT_EQ(forward.samples->size(), 136u);

    // Backward from 4 s, then forward from there on the same region: one joined path.
    VideoBlurTrackingService::Request request = requestOn(clip, 0.5, 5.5, 4);
    VideoBlurRegion joined = service.trackBackward(request, {}, {}, {});
    EXPECT_EQ(joined.end, 4);
    expectOnThePath(joined, clip);
    // The backward run cut the region's end to 4. It is put back to 5.5 before going forward,
    // because tracking needs `from` to lie before the end; the backward samples stay in the region
    // and become the earlier part of the joined path.
    joined.end = 5.5;
    request.region = joined;
    joined = service.track(request, {}, {});
    expectOnThePath(joined, clip);
    EXPECT_DOUBLE_EQ(joined.samples->vector().front().time, 0.5);
    EXPECT_DOUBLE_EQ(joined.samples->vector().back().time, 5.5);
}

// Where a canvas shows the textured square: the pixels away from the grey around it.
QRectF squareOn(const QImage& canvas) {
    // Starts null, so the first differing pixel sets the bounds and later ones widen them. Red may
    // stray 12 from 128 without counting: 140 is still background, 141 is square. A canvas without
    // the square gives an empty rectangle at the origin.
    QRect found;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            if (std::abs(canvas.pixelColor(x, y).red() - 128) > 12)
                found |= QRect(x, y, 1, 1);
    return QRectF(double(found.x()) / canvas.width(), double(found.y()) / canvas.height(),
                  double(found.width()) / canvas.width(), double(found.height()) / canvas.height());
}

// On the two-halves canvas of a plan, the square in the left half moves in the top block: the
// path is followed in canvas coordinates, where the frames of the canvas show it.
TEST(VideoBlurTrackingServiceCsrtTest, FollowsTheSquareOnTheTwoHalvesCanvasOfAPlan) {
    const VideoBlurTrackingService service;
    const test::TrackingClips::Square clip = test::TrackingClips::movingSquare();
    VideoBlurTrackingService::Request request = requestOn(clip, 0.5, 2.5, 0.5);
    request.plan = VerticalReframe::stacked(0, clip.seconds, 1280, 720);
    ASSERT_TRUE(request.plan->isValid());
    TrackingCanvasState canvas;
    canvas.sourceWidth = 1280;
    canvas.sourceHeight = 720;
    canvas.plan = request.plan;
    const auto squareAt = [&](double time) {
        return squareOn(VideoTrackingCanvas::frame(request.url, time, {}, canvas));
    };
    // Replaces the box in source coordinates set by requestOn: with a plan, the subject is sought
    // on the canvas, so the seed must come from a canvas picture at the same time as `from`.
    request.region.box = SubjectBox::fromRect(squareAt(0.5));
    ASSERT_LT(request.region.box.y + request.region.box.height, 0.5) << "in the top block";

    const VideoBlurRegion tracked = service.track(request, {}, {});
    ASSERT_TRUE(tracked.samples);
    const auto& samples = tracked.samples->vector();
    ASSERT_EQ(samples.size(), 61u);
    // Each comparison renders a canvas picture, so only every tenth sample is checked: indexes 0
    // to 60, which takes in both ends.
    for (std::size_t i = 0; i < samples.size(); i += 10) {
        const QPointF center = squareAt(samples[i].time).center();
        EXPECT_NEAR(samples[i].centerX, center.x(), 0.01) << samples[i].time;
        EXPECT_NEAR(samples[i].centerY, center.y(), 0.01) << samples[i].time;
        EXPECT_TRUE(samples[i].confident) << samples[i].time;
    }
}

TEST(VideoBlurTrackingServiceCsrtTest, PersonTrackingFollowsAWalker) {
    const QString recording = QStringLiteral("/usr/share/doc/opencv-doc/examples/data/vtest.avi");
    ASSERT_TRUE(QFile::exists(recording)) << "opencv-doc is missing: scripts/setup installs it";
    const PersonTrackingService people(std::make_shared<vision::OpenCvPersonDetector>(),
                                       std::make_shared<BlurObjectTracker>());
    const TrackingSetup setup = people.prepare(recording, 40, {});
    ASSERT_FALSE(setup.candidates.empty());
    // The walker in the middle of the left half, who walks to the right (looked at once).
    const auto walker = std::min_element(
        setup.candidates.begin(), setup.candidates.end(), [](const auto& a, const auto& b) {
            return std::abs(a.x + a.width / 2 - 0.377) < std::abs(b.x + b.width / 2 - 0.377);
        });
    // The search above returns the nearest candidate however far off it is, so this makes sure
    // that the walker was detected at all.
    ASSERT_NEAR(walker->x + walker->width / 2, 0.377, 0.03);
    const VerticalReframe plan = people.track(recording, 40, 45, *walker, 768, 576, {}, {});
    ASSERT_TRUE(plan.isValid());
    const auto& samples = plan.samples.vector();
    ASSERT_GE(samples.size(), 2u);
    EXPECT_NEAR(samples.front().centerX, 0.377, 0.03);
    // 322 of 768 pixels is about 0.419. A track stuck at 0.377 would be 0.042 away and fail the
    // 0.03 tolerance.
    EXPECT_NEAR(samples.back().centerX, 322.0 / 768, 0.03);
}

} // namespace
