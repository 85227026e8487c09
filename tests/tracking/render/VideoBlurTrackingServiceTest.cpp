/*
 * Pins down the rules of forward and backward tracking with a scripted follower, so that sample
 * counts, times and confidence can be predicted. A forward run starts at the request's `from`,
 * keeps any earlier path and goes on to the region's end; a backward run covers the region's start
 * up to `from`, which becomes the new end. Both give samples in rising time order and check the
 * request before the video is opened. Other cases cover a lost subject, a scene cut in a layout
 * plan, progress steps and cancellation.
 */
#include "tracking/render/VideoBlurTrackingService.h"

#include "core/MorvaneError.h"
#include "platform/CancelledError.h"
#include "reframe/SmartLayout.h"
#include "reframe/VerticalReframe.h"
#include "reframe/render/VideoTrackingCanvas.h"
#include "support/MorvaneErrorExpectation.h"
#include "tracking/render/TrackingClips.h"
#include "tracking/render/TrackingScenes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace morvane;

namespace {

// Lets a test tell a refused request from an accepted one: a refusal comes as an invalid range,
// while accepted work gets as far as the file and fails there.
const QString missingFile = QStringLiteral("/nonexistent/recording.mp4");

// The service with followers that find the textured square on its grey, and no faces.
VideoBlurTrackingService scripted() {
    // The factories build a new finder and a new face script on each call, so one service can
    // serve several runs without state carried between them. The face script answers with an empty
    // list for whatever number it is given.
    return VideoBlurTrackingService([] { return std::make_unique<test::SquareFinder>(); },
                                    [] {
                                        auto faces = std::make_shared<test::ScriptedFaces>();
                                        faces->faces = [](int) { return std::vector<QRectF>(); };
                                        return faces;
                                    });
}

VideoBlurTrackingService::Request requestOn(const test::TrackingClips::Square& clip, double start,
                                            double end, double from) {
    VideoBlurTrackingService::Request request;
    request.url = clip.make();
    request.region.start = start;
    request.region.end = end;
    // Takes the box at time 0 and not at `from`. That is right only for clips whose square stays
    // in place, as in the tests here.
    request.region.box = SubjectBox::fromRect(clip.box(0));
    request.from = from;
    request.sourceWidth = clip.size.width();
    request.sourceHeight = clip.size.height();
    request.cameraFraming = false;
    return request;
}

// The reported progress values.
struct Reports {
    std::vector<double> values;
    VideoBlurTrackingService::Progress callback() {
        // The callback keeps a pointer to this object, so the Reports must outlive the tracking
        // call it is handed to.
        return [this](double value) { values.push_back(value); };
    }
    void expectSteps() const {
        ASSERT_FALSE(values.empty());
        EXPECT_EQ(values.back(), 1.0);
        EXPECT_LE(values.size(), 102u);
        // The last pair is left out, because the final 1.0 may follow closely on the report before
        // it: 0.995 then 1.0 passes, while 0.5 then 0.505 earlier in the run fails.
        for (std::size_t i = 1; i + 1 < values.size(); ++i)
            EXPECT_GT(values[i], values[i - 1] + 0.01);
    }
};

std::vector<ReframeSample> samplesOf(const VideoBlurRegion& region) {
    // A region without a path gives an empty list, so a missing track shows up as a failed size
    // check and not as a null dereference. The copy also outlives a temporary region.
    return region.samples ? region.samples->vector() : std::vector<ReframeSample>();
}

void expectIncreasingTimes(const std::vector<ReframeSample>& samples) {
    // Strictly greater, so a frame that appears twice fails too, as it would if both sides of a
    // join at `from` kept a sample for that time.
    for (std::size_t i = 1; i < samples.size(); ++i)
        EXPECT_GT(samples[i].time, samples[i - 1].time) << i;
}

// Work that passes the request's checks fails only on the missing file.
void expectAccepted(const std::function<void()>& work, const char* label) {
    // Three outcomes are told apart: no error is a failure, since the file cannot be read; a
    // MorvaneError fails only when its case is invalidRange; an error of another type counts as
    // accepted.
    try {
        work();
        ADD_FAILURE() << "no error: " << label;
    } catch (const MorvaneError& error) {
        EXPECT_NE(error.errorCase(), MorvaneError::Case::invalidRange) << label;
    } catch (...) {
    }
}

TEST(VideoBlurTrackingServiceTest, TracksForwardFromTheRegionStartToItsEnd) {
    const VideoBlurTrackingService service = scripted();
    const test::TrackingClips::Square clip = test::TrackingClips::stillSquare();
    Reports reports;
    const VideoBlurRegion tracked =
        service.track(requestOn(clip, 0.5, 2.5, 0.5), reports.callback(), {});
    const std::vector<ReframeSample> samples = samplesOf(tracked);
    // A sample per frame from 0.5 and one closing the range.
    ASSERT_EQ(samples.size(), 61u);
    EXPECT_DOUBLE_EQ(samples.front().time, 0.5);
    EXPECT_DOUBLE_EQ(samples.back().time, 2.5);
    expectIncreasingTimes(samples);
    const QPointF center = clip.box(0).center();
    for (const ReframeSample& sample : samples) {
        EXPECT_TRUE(sample.confident) << sample.time;
        EXPECT_NEAR(sample.centerX, center.x(), 0.01) << sample.time;
        EXPECT_NEAR(sample.centerY, center.y(), 0.01) << sample.time;
    }
    reports.expectSteps();
    // A forward run leaves the region's own range alone, whereas a backward run moves the end to
    // `from`.
    EXPECT_EQ(tracked.start, 0.5);
    EXPECT_EQ(tracked.end, 2.5);
}

TEST(VideoBlurTrackingServiceTest, TrackingFromALaterTimeKeepsTheEarlierPathAndJoinsIt) {
    const VideoBlurTrackingService service = scripted();
    const test::TrackingClips::Square clip = test::TrackingClips::stillSquare();
    VideoBlurTrackingService::Request request = requestOn(clip, 0.5, 2, 1.0);
    const QPointF center = clip.box(0).center();
    // The old path around the new start at 1.0: two samples before it that must survive untouched,
    // and one after it, at 1.2 and far from the square, that the new run has to replace.
    request.region.samples = CowVector<ReframeSample>({
        {0.5, 0.2, 0.3, true, std::nullopt},
        {0.8, center.x() - 0.05, center.y(), true, std::nullopt},
        {1.2, 0.9, 0.9, true, std::nullopt},
    });
    // Read from the old path before tracking, as the value to compare with. The new first sample
    // must carry it as its incoming center, so that the path can arrive at the old place and leave
    // from the new one at the same moment.
    const ReframeSample::Center incoming = request.region.trackingCenter(1.0, true);
    const std::vector<ReframeSample> samples = samplesOf(service.track(request, {}, {}));
    ASSERT_GE(samples.size(), 4u);
    EXPECT_EQ(samples[0], request.region.samples->vector()[0]);
    EXPECT_EQ(samples[1], request.region.samples->vector()[1]);
    EXPECT_DOUBLE_EQ(samples[2].time, 1.0);
    ASSERT_TRUE(samples[2].incomingCenter);
    EXPECT_EQ(*samples[2].incomingCenter, incoming);
    EXPECT_DOUBLE_EQ(samples.back().time, 2.0);
    expectIncreasingTimes(samples);
}

TEST(VideoBlurTrackingServiceTest, ChecksTheRequestBeforeOpeningTheVideo) {
    const VideoBlurTrackingService service = scripted();
    VideoBlurTrackingService::Request base;
    base.url = missingFile;
    base.region.start = 1;
    // 299,998 frames at 30 a second, the longest region that is accepted. Adding 0.01 s, only a
    // third of a frame, is already refused below.
    base.region.end = 1 + 299998.0 / 30;
    base.region.box = SubjectBox{0.4, 0.4, 0.1, 0.1};
    base.from = 1;
    base.sourceWidth = 1280;
    base.sourceHeight = 720;
    const auto forward = [&](VideoBlurTrackingService::Request request) {
        // The request is captured by value, so each piece of work owns its variant and can run
        // after the variant it was made from is gone.
        return [&service, request] { service.track(request, {}, {}); };
    };
    const auto backward = [&](VideoBlurTrackingService::Request request) {
        return [&service, request] { service.trackBackward(request, {}, {}, {}); };
    };
    const auto changed =
        [&](const std::function<void(VideoBlurTrackingService::Request&)>& change) {
            // Each case starts again from a copy of the base, so one case's change cannot be the
            // reason another is refused.
            VideoBlurTrackingService::Request request = base;
            change(request);
            return request;
        };

    expectAccepted(forward(base), "299,998 frames");
    test::expectMorvaneError(forward(changed([](auto& r) { r.region.end += 0.01; })),
                             MorvaneError::Case::invalidRange, "a frame too many");
    // Forward tracking takes `from` from the region's start up to, but not including, its end: at
    // the end there would be nothing left to track.
    test::expectMorvaneError(forward(changed([](auto& r) { r.from = r.region.end; })),
                             MorvaneError::Case::invalidRange, "from at the end");
    test::expectMorvaneError(forward(changed([](auto& r) { r.from = 0.5; })),
                             MorvaneError::Case::invalidRange, "from before the start");
    test::expectMorvaneError(forward(changed([](auto& r) { r.analysisFrameRate = 31; })),
                             MorvaneError::Case::invalidRange, "rate");
    test::expectMorvaneError(forward(changed([](auto& r) { r.sourceWidth = 17; })),
                             MorvaneError::Case::invalidRange, "source width");
    // The largest picture size differs by direction: 4096 is the last accepted value forward, 960
    // the last one backward. Each limit is tested on both sides.
    expectAccepted(forward(changed([](auto& r) { r.maximumDimension = 4096; })), "4096 forward");
    test::expectMorvaneError(forward(changed([](auto& r) { r.maximumDimension = 4097; })),
                             MorvaneError::Case::invalidRange, "4097 forward");

    const auto backwardBase = [&](VideoBlurTrackingService::Request& r) {
        // Backward work needs a `from` later than the region's start. The base has both at 1,
        // where a backward run returns the region at once and would never reach the missing file.
        r.region.end = 20;
        r.from = 10;
    };
    expectAccepted(backward(changed([&](auto& r) {
                       backwardBase(r);
                       r.maximumDimension = 960;
                   })),
                   "960 backward");
    test::expectMorvaneError(backward(changed([&](auto& r) {
                                 backwardBase(r);
                                 r.maximumDimension = 961;
                             })),
                             MorvaneError::Case::invalidRange, "961 backward");

    // A source delta is accepted only together with preserved source timing and without a plan.
    // The three cases that follow change one of these conditions at a time.
    const auto delta = [&](auto& r) { r.sourceDelta = 0.5; };
    test::expectMorvaneError(forward(changed(delta)), MorvaneError::Case::invalidRange,
                             "delta without source timing");
    expectAccepted(forward(changed([&](auto& r) {
                       delta(r);
                       r.preservesSourceTiming = true;
                   })),
                   "delta with source timing");
    test::expectMorvaneError(forward(changed([&](auto& r) {
                                 delta(r);
                                 r.preservesSourceTiming = true;
                                 r.plan = VerticalReframe::stacked(0, 20000, 1280, 720);
                             })),
                             MorvaneError::Case::invalidRange, "delta with a plan");
    test::expectMorvaneError(
        forward(changed([](auto& r) { r.plan = VerticalReframe::stacked(2, 20000, 1280, 720); })),
        MorvaneError::Case::invalidRange, "a plan that starts later");
}

TEST(VideoBlurTrackingServiceTest, BackwardFromTheRegionStartGivesTheRegionUnchanged) {
    VideoBlurTrackingService::Request request;
    request.url = missingFile;
    request.region.start = 2;
    request.region.end = 4;
    request.region.box = SubjectBox{0.4, 0.4, 0.1, 0.1};
    request.from = 2;
    request.sourceWidth = 1280;
    request.sourceHeight = 720;
    Reports reports;
    // With `from` at the start there is no earlier frame to visit. The missing file shows that the
    // video is not needed for this, and progress still reports a single 1.0 so that a caller sees
    // the work finish.
    EXPECT_EQ(scripted().trackBackward(request, {}, reports.callback(), {}), request.region);
    EXPECT_EQ(reports.values, std::vector<double>{1.0});
}

TEST(VideoBlurTrackingServiceTest, ALostSubjectStaysInTheTrackUnsureToTheEnd) {
    const VideoBlurTrackingService service = scripted();
    const test::TrackingClips::Square clip = test::TrackingClips::squareUntil();
    const std::vector<ReframeSample> samples =
        samplesOf(service.track(requestOn(clip, 0.5, 2.5, 0.5), {}, {}));
    ASSERT_EQ(samples.size(), 61u);
    const QPointF center = clip.box(0).center();
    for (const ReframeSample& sample : samples) {
        // The square is gone from 1.5 s on, and the sample at that very time must already be
        // unsure. The count stays at 61, so lost frames are kept, and their center remains where
        // the square was last seen.
        EXPECT_EQ(sample.confident, sample.time < 1.5) << sample.time;
        EXPECT_NEAR(sample.centerX, center.x(), 0.01) << sample.time;
    }
}

TEST(VideoBlurTrackingServiceTest, TracksBackwardToTheRegionStartAndEndsAtFrom) {
    const VideoBlurTrackingService service = scripted();
    const test::TrackingClips::Square clip = test::TrackingClips::stillSquare();
    const QPointF center = clip.box(0).center();
    std::vector<ReverseTrackingFrameReader::Statistics> statistics;
    Reports reports;
    const VideoBlurRegion tracked = service.trackBackward(
        requestOn(clip, 0.5, 2.5, 1.5),
        [&](const ReverseTrackingFrameReader::Statistics& s) { statistics.push_back(s); },
        reports.callback(), {});
    EXPECT_EQ(tracked.end, 1.5);
    const std::vector<ReframeSample> samples = samplesOf(tracked);
    // Frames 15 to 45 at 30 a second, both ends included. The seed frame lies exactly at 1.5, so
    // its own sample ends the range and no extra one is added.
    ASSERT_EQ(samples.size(), 31u);
    EXPECT_DOUBLE_EQ(samples.front().time, 0.5);
    EXPECT_DOUBLE_EQ(samples.back().time, 1.5);
    expectIncreasingTimes(samples);
    for (const ReframeSample& sample : samples) {
        EXPECT_TRUE(sample.confident) << sample.time;
        EXPECT_NEAR(sample.centerX, center.x(), 0.01) << sample.time;
    }
    // The reading ends a tick after the seed frame: a second, and the tick's sliver at the start.
    EXPECT_EQ(statistics.size(), 2u);
    reports.expectSteps();

    // Between two frames the seed is the frame before, and the track closes at `from`.
    const std::vector<ReframeSample> between =
        samplesOf(service.trackBackward(requestOn(clip, 0.5, 2.5, 1.51), {}, {}, {}));
    ASSERT_GE(between.size(), 2u);
    EXPECT_DOUBLE_EQ(between.back().time, 1.51);
    // 1.51 falls between the frames at 1.5 and about 1.533. Tracking starts from the earlier one,
    // whose sample is therefore second to last, and the added closing sample carries the exact
    // `from`.
    EXPECT_NEAR(between[between.size() - 2].time, 1.5, 1e-9);
}

TEST(VideoBlurTrackingServiceTest, BackwardMarksWhereASurePathIsLost) {
    const VideoBlurTrackingService service = scripted();
    test::TrackingClips::Square clip = test::TrackingClips::stillSquare();
    clip.name = QStringLiteral("tracking-square-gap.mp4");
    // Hides the square from 1 s to 1.5 s. The backward run starts at 2, loses the square on
    // reaching the gap and finds it again before 1 s. The clip has its own name because its
    // pictures differ from the plain still square's.
    clip.shown = QStringLiteral("not(between(t,1,1.5))");
    const std::vector<ReframeSample> samples =
        samplesOf(service.trackBackward(requestOn(clip, 0.3, 2.5, 2.0), {}, {}, {}));
    std::size_t jumps = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        // The samples are read in time order, opposite to the tracking. Only a step from sure to
        // unsure, here expected around 1 s, may carry an incoming center, and it must equal the
        // center of the sure sample before it. Any other step must have none.
        if (samples[i].confident || !samples[i - 1].confident) {
            EXPECT_FALSE(samples[i].incomingCenter) << samples[i].time;
            continue;
        }
        ++jumps;
        ASSERT_TRUE(samples[i].incomingCenter);
        EXPECT_EQ(*samples[i].incomingCenter,
                  (ReframeSample::Center{samples[i - 1].centerX, samples[i - 1].centerY}));
    }
    // Without this the loop could pass on a path that was never lost, having compared nothing.
    EXPECT_GE(jumps, 1u);
    EXPECT_TRUE(samples.back().confident);
}

// Where the square lies on a canvas picture: the bounds of what is not the grey around it.
QRectF squareOn(const QImage& canvas) {
    // Bounds grow from a null rectangle by each pixel whose red is more than 12 from 128. Dividing
    // by the canvas size gives the fractions in which region boxes are expressed.
    QRect found;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            if (std::abs(canvas.pixelColor(x, y).red() - 128) > 12)
                found |= QRect(x, y, 1, 1);
    return QRectF(double(found.x()) / canvas.width(), double(found.y()) / canvas.height(),
                  double(found.width()) / canvas.width(), double(found.height()) / canvas.height());
}

TEST(VideoBlurTrackingServiceTest, ASceneCutAfterTheStartLosesTheSubjectForGood) {
    const VideoBlurTrackingService service = scripted();
    const test::TrackingClips::Square clip = test::TrackingClips::stillSquare();
    // One 9:16 panel over the part of the source around the square, in two scenes.
    SmartPanel panel;
    // Full height and 101.25 of 320 pixels wide, about 0.316, which is 9:16 on a 320 by 180
    // source.
    panel.source = SubjectBox{0.25, 0, 180.0 * 9 / 16 / 320, 1};
    for (const double cut : {0.501, 1.0}) {
        SmartScene first;
        first.start = 0;
        first.end = cut;
        first.panels = {panel};
        // Both scenes show the same panel, so the picture does not change at the cut and the
        // scripted follower could still find the square. Losing the subject can then only come
        // from the cut itself. The copy needs an id of its own.
        SmartScene second = first;
        second.id = QUuid::createUuid();
        second.start = cut;
        second.end = 3;
        StackedLayout layout;
        layout.smart = SmartLayout::make({}, std::vector<SmartScene>{first, second});
        VideoBlurTrackingService::Request request = requestOn(clip, 0.5, 2.5, 0.5);
        request.plan = VerticalReframe::stacked(0, 3, 320, 180, 720, layout);
        ASSERT_TRUE(request.plan->isValid());
        TrackingCanvasState canvas;
        canvas.sourceWidth = 320;
        canvas.sourceHeight = 180;
        canvas.plan = request.plan;
        // The seed is measured on the canvas the plan produces, since the clip's box is in source
        // coordinates and the panel shows only part of the source.
        request.region.box = SubjectBox::fromRect(
            squareOn(VideoTrackingCanvas::frame(request.url, 0.5, {}, canvas)));
        const std::vector<ReframeSample> samples = samplesOf(service.track(request, {}, {}));
        ASSERT_EQ(samples.size(), 61u);
        // A cut a thousandth of a second after the start is the start's own.
        for (const ReframeSample& sample : samples)
            EXPECT_EQ(sample.confident, cut < 0.6 || sample.time < cut)
                << "cut " << cut << ", sample " << sample.time;
    }
}

TEST(VideoBlurTrackingServiceTest, ACancelledRunStopsAtTheNextFrame) {
    const VideoBlurTrackingService service = scripted();
    const test::TrackingClips::Square clip = test::TrackingClips::stillSquare();
    const CancellationTokenPtr token = CancellationToken::create();
    int reports = 0;
    EXPECT_THROW(service.track(
                     requestOn(clip, 0.5, 2.5, 0.5),
                     [&](double) {
                         ++reports;
                         // Cancels from inside the first progress report, while the run is under
                         // way. The run must then end with an error and not with a partial region,
                         // and the count of one shows that no further progress was reported.
                         token->cancel();
                     },
                     token),
                 CancelledError);
    EXPECT_EQ(reports, 1);
}

} // namespace
