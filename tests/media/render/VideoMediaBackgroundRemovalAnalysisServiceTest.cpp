/*
 * Checks the analysis that turns a foreground mask and a seed time into a tracked and masked
 * region, with scripted services in place of a real tracker and mask model. Scripted holds the
 * fakes: a ScriptedTracker for the tracking runs, a callback that makes up masks and one that
 * applies the contour rule, each logging its name in a shared Calls. A test adjusts the fakes,
 * starts the analysis through run(), which waits for its task, then compares the log, the recorded
 * requests, the progress and the resulting region. Two tracking runs may report at once, so both
 * logs take a lock.
 */
#include "media/render/VideoMediaBackgroundRemovalAnalysisService.h"

#include "core/MorvaneError.h"
#include "foreground/render/VideoForegroundAnalysisService.h"
#include "platform/av/MediaError.h"
#include "reframe/VerticalReframe.h"
#include "support/AwaitTask.h"
#include "support/MediaFixtures.h"
#include "support/MorvaneErrorExpectation.h"
#include "tracking/TrackingProjection.h"
#include "tracking/VideoBlurMaskAnalysisError.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace morvane {
namespace {

using Service = VideoMediaBackgroundRemovalAnalysisService;

// Encodes an 8 × 8 greyscale picture, each pixel 255, as PNG in memory. The scripted masks need
// bytes that decode as a picture, whatever it shows.
QByteArray png() {
    QImage image(8, 8, QImage::Format_Grayscale8);
    image.fill(255);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // QImage::save() needs a device that is open for writing; on a closed one it fails and `bytes`
    // would stay empty.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The plainest canvas the analysis accepts: a 640 × 360 source with no plan, zooms or base
// layouts. The tests of refused canvases add a single thing to a copy of it, so the refusal can be
// put down to that thing.
TrackingCanvasState canvasOf() {
    TrackingCanvasState canvas;
    canvas.sourceIdentity = QString(64, QLatin1Char('a'));
    canvas.clockIdentity = QString(64, QLatin1Char('b'));
    canvas.sourceWidth = 640;
    canvas.sourceHeight = 360;
    return canvas;
}

// An object mask over [start, end] seconds that has no samples or masks yet. Each call builds a
// new one, so a test that needs the mask's id afterwards has to keep the mask it passed in.
VideoForegroundMask maskOver(double start, double end) {
    VideoForegroundMask mask;
    mask.region.start = start;
    mask.region.end = end;
    mask.region.mode = VideoBlurMode::object;
    mask.region.box = {0.3, 0.2, 0.2, 0.4};
    // The outline plays no part in tracking; it is filled in so that a test can check it comes
    // through the analysis unchanged.
    mask.outlineEnabled = true;
    mask.outlineColor = VideoRGBA{1, 0, 0, 1};
    mask.outlineWidth = 5;
    return mask;
}

// `x` tells the runs apart in a merged track: by default the scripted backward run answers with
// 0.4 and the forward run with 0.6.
ReframeSample sampleAt(double time, double x = 0.4) {
    ReframeSample sample;
    sample.time = time;
    sample.centerX = x;
    sample.centerY = 0.4;
    return sample;
}

// Samples every quarter second over [from, to], both ends included.
std::vector<ReframeSample> samplesOver(double from, double to, double x = 0.4) {
    std::vector<ReframeSample> samples;
    // The 1e-9 absorbs rounding, so a range of whole quarters gets no extra step just before its
    // end. For 3 to 7 s that is 16 steps, 3 to 6.75, and the end makes 17 samples. A range cut to
    // 7.999998 s from 5 s still takes 12 steps and then its own end.
    const int steps = int(std::ceil((to - from) / 0.25 - 1e-9));
    for (int i = 0; i < steps; ++i)
        samples.push_back(sampleAt(from + 0.25 * i, x));
    // Added apart from the loop so that the last sample lies exactly on `to`, even where the range
    // is no multiple of 0.25. An empty range gives just this sample.
    samples.push_back(sampleAt(to, x));
    return samples;
}

// What the scripted services were asked, in order, from whichever thread asked.
struct Calls {
    // Guards `names`, which both tracking runs append to. The requests below are written without
    // it: each has one writer, and the tests read them once the analysis has ended.
    std::mutex mutex;
    std::vector<std::string> names;
    // Stays empty when the run was not asked for, which lets a test tell a missing call from a
    // call with default values.
    std::optional<Service::TrackingRequest> backward;
    std::optional<Service::TrackingRequest> forward;
    std::optional<VideoBlurMaskAnalysisService::Request> masks;

    void add(const std::string& name) {
        const std::lock_guard lock(mutex);
        names.push_back(name);
    }

    // The names with the two tracking runs, which run side by side and start in either order,
    // put backward first.
    std::vector<std::string> inOrder() {
        const std::lock_guard lock(mutex);
        std::vector<std::string> ordered = names;
        // Looks at the first two names only, since the later stages follow one another. A list
        // that starts with "forward" and "masks", as when the seed is at the start, is left alone,
        // and so is an empty one.
        if (ordered.size() >= 2 && ordered[0] == "forward" && ordered[1] == "backward")
            std::swap(ordered[0], ordered[1]);
        return ordered;
    }
};

// A tracker that answers with scripted samples (none: the range from `from` to the region's end
// every quarter second forward, from its start to `from` backward) after reporting `reports`.
class ScriptedTracker : public Service::Tracker {
public:
    explicit ScriptedTracker(std::shared_ptr<Calls> calls) : calls(std::move(calls)) {}

    VideoBlurRegion track(const Service::TrackingRequest& request,
                          const Service::Progress& onProgress,
                          const CancellationTokenPtr& token) const override {
        // Logged before any answer, so a run that cancels itself still counts as called. The
        // method is const but may write here, because the log is reached through a pointer.
        calls->add("forward");
        calls->forward = request;
        return answer(request,
                      forwardSamples.value_or(samplesOver(request.from, request.region.end, 0.6)),
                      onProgress, token, cancelInForward);
    }

    VideoBlurRegion trackBackward(const Service::TrackingRequest& request,
                                  const Service::Progress& onProgress,
                                  const CancellationTokenPtr& token) const override {
        // Mirrors track() with the range behind the seed: for a region of 10 to 20 s and a seed at
        // 12 it answers with 10 to 12, the seed included. Both runs thus hold a sample at 12, and
        // the analysis has to drop one.
        calls->add("backward");
        calls->backward = request;
        return answer(request,
                      backwardSamples.value_or(samplesOver(request.region.start, request.from)),
                      onProgress, token, cancelInBackward);
    }

    std::shared_ptr<Calls> calls;
    // An empty list is a script too: it means a run that found nothing, whereas an unset value
    // asks for the default samples.
    std::optional<std::vector<ReframeSample>> forwardSamples;
    std::optional<std::vector<ReframeSample>> backwardSamples;
    // Fractions of one run, not of the whole analysis; the service scales them to that run's
    // share.
    std::vector<double> reports{0, 0.5, 1};
    bool cancelInForward = false;
    bool cancelInBackward = false;

private:
    // Shared end of both runs: reports progress, cancels if told to, then returns the request's
    // region with new samples.
    VideoBlurRegion answer(const Service::TrackingRequest& request,
                           std::vector<ReframeSample> samples, const Service::Progress& onProgress,
                           const CancellationTokenPtr& token, bool cancel) const {
        for (const double report : reports)
            onProgress(report);
        // The cancelled run still returns a full track instead of throwing, so it is up to the
        // service to look at the token before it goes on to the masks.
        if (cancel && token)
            token->cancel();
        // Copying the requested region keeps its id and its tracking projection, so what the
        // service put there reaches the later stages.
        VideoBlurRegion region = request.region;
        region.samples = CowVector<ReframeSample>(std::move(samples));
        return region;
    }
};

// The services of one analysis, scripted: masks every half second over the range and one that
// closes it, unless `maskUntil` stops them earlier.
struct Scripted {
    // Has to be declared before `tracker`, whose initializer passes it on; members are initialized
    // in the order of declaration.
    std::shared_ptr<Calls> calls = std::make_shared<Calls>();
    std::shared_ptr<ScriptedTracker> tracker = std::make_shared<ScriptedTracker>(calls);
    // Where the last mask goes instead of the region's end. With 3 on a region of 0 to 4 s, the
    // masks leave the last second uncovered.
    std::optional<double> maskUntil;
    bool cancelInMasks = false;
    bool cancelInContours = false;
    // Replaces what the contour rule gives.
    std::function<VideoBlurRegion(VideoBlurRegion)> spoil;
    // Exists before the analysis starts, so a test can also cancel ahead of the run.
    CancellationTokenPtr token = CancellationToken::create();

    // The callbacks capture `this`, so the Scripted object must stay alive until the analysis has
    // ended. The tests see to that by waiting for the task while it is in scope.
    Service service() {
        return Service(
            tracker,
            [this](const VideoBlurMaskAnalysisService::Request& request,
                   const Service::Progress& onProgress, const CancellationTokenPtr& given) {
                calls->add("masks");
                calls->masks = request;
                // Masks fill what tracking leaves of the bar, 0.45 to 1, so these three come out
                // as 0.45, 0.725 (0.45 + 0.55 × 0.5) and 1.
                onProgress(0);
                onProgress(0.5);
                onProgress(1);
                if (cancelInMasks)
                    given->cancel();
                // Encoded once and used for every mask sample, since the tests look at the times
                // the masks cover and not at their pixels.
                static const QByteArray image = png();
                const double end = maskUntil.value_or(request.region.end);
                std::vector<VideoBlurMaskSample> samples;
                // The strict comparison leaves `end` to the sample after the loop, so that time is
                // not listed twice: 3 to 7 s gives 3, 3.5 … 6.5 and then 7.
                for (double t = request.region.start; t < end; t += 0.5)
                    samples.push_back({t, image, false});
                samples.push_back({end, image, false});
                return VideoBlurMaskAnalysisService::masked(request.region, std::move(samples));
            },
            [this](const VideoBlurRegion& region) {
                // This callback is handed no token, so cancelling here goes through the one the
                // analysis was started with.
                calls->add("contours");
                if (cancelInContours)
                    token->cancel();
                // The real contour rule runs here, not a fake; `spoil` then gets its result and
                // may change it or throw.
                VideoBlurRegion kept =
                    VideoForegroundAnalysisService::clearingUnsupportedContours(region);
                return spoil ? spoil(std::move(kept)) : kept;
            });
    }

    VideoForegroundMask run(const VideoForegroundMask& mask, double from,
                            const TrackingCanvasState& canvas = canvasOf(),
                            Service::Progress onProgress = {}) {
        // Waits until the task ends and passes on what it throws, so the logs are complete when
        // run() returns. The temporary service lives to the end of this full expression, which
        // includes the wait.
        return test::waitForTask(service().analyze(test::MediaFixtures::minute(), mask, from,
                                                   canvas, std::move(onProgress), token));
    }
};

// Progress as the service reports it, from the workers' threads.
struct Reports {
    std::mutex mutex;
    std::vector<double> values;

    // The returned callback points back at this object, which therefore has to outlive the run.
    Service::Progress callback() {
        return [this](double value) {
            const std::lock_guard lock(mutex);
            values.push_back(value);
        };
    }
};

// Compares with a tolerance because the scaled progress values are products and sums of doubles,
// which need not equal the decimal literal.
bool contains(const std::vector<double>& values, double expected) {
    return std::any_of(values.begin(), values.end(),
                       [expected](double value) { return std::abs(value - expected) < 1e-12; });
}

// The table pins the limits of each argument. A seed counts from the start of the range up to, but
// not including, its end, and a range may last 600 s but not 600.001 s. Each refusal has to come
// before the first service call.
TEST(VideoMediaBackgroundRemovalAnalysisServiceTest, RefusesBadArgumentsBeforeAnyFrameIsRead) {
    TrackingCanvasState planned = canvasOf();
    planned.plan = VerticalReframe::stacked(0, 10, 640, 360, 720);
    TrackingCanvasState zoomed = canvasOf();
    VideoAutoZoom zoom;
    zoom.start = 1;
    zoom.end = 3;
    zoomed.autoZooms = CowVector<VideoAutoZoom>{zoom};
    TrackingCanvasState laidOut = canvasOf();
    laidOut.foregroundBaseLayouts =
        CowVector<VideoForegroundBaseLayout>{{0, 5, SubjectBox{0, 0, 1, 1}, std::nullopt}};
    TrackingCanvasState noLayouts = canvasOf();
    // Holds a list without entries, unlike canvasOf(), which sets no list. Both are accepted; a
    // list with a layout in it is not.
    noLayouts.foregroundBaseLayouts = CowVector<VideoForegroundBaseLayout>{};
    VideoForegroundMask inverted = maskOver(0, 4);
    inverted.region.inverted = true;

    struct Case {
        const char* name;
        VideoForegroundMask mask;
        double from;
        TrackingCanvasState canvas;
        bool accepted;
    };
    const std::vector<Case> cases{
        {"a seed at the range's start", maskOver(2, 6), 2, canvasOf(), true},
        {"a seed at the range's end", maskOver(2, 6), 6, canvasOf(), false},
        {"a seed before the range", maskOver(2, 6), 1.99, canvasOf(), false},
        {"a seed that is not a number", maskOver(2, 6), std::nan(""), canvasOf(), false},
        {"600 s", maskOver(0, 600), 0, canvasOf(), true},
        {"600.001 s", maskOver(0, 600.001), 0, canvasOf(), false},
        {"an invalid mask", inverted, 0, canvasOf(), false},
        {"an invalid canvas", maskOver(0, 4), 0, TrackingCanvasState{}, false},
        {"a canvas with a 9:16 plan", maskOver(0, 4), 0, planned, false},
        {"a canvas with zooms", maskOver(0, 4), 0, zoomed, false},
        {"a canvas with base layouts", maskOver(0, 4), 0, laidOut, false},
        {"a canvas with an empty list of base layouts", maskOver(0, 4), 0, noLayouts, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New for each case, so an empty log below speaks for that case alone.
        Scripted scripted;
        const auto run = [&] { scripted.run(c.mask, c.from, c.canvas); };
        if (c.accepted) {
            EXPECT_NO_THROW(run());
            continue;
        }
        test::expectMorvaneError(run, MorvaneError::Case::invalidRange, c.name);
        EXPECT_TRUE(scripted.calls->names.empty()) << "nothing was tracked or masked";
    }
    // Without this, a mistake in building one of the canvases would make its case pass for the
    // wrong reason.
    ASSERT_TRUE(planned.isValid() && zoomed.isValid() && laidOut.isValid())
        << "the canvases are refused for what they hold, not for being invalid";
}

// With the seed on the range's start there is nothing behind it: no backward run is asked for, and
// the result is the forward run's 17 samples.
TEST(VideoMediaBackgroundRemovalAnalysisServiceTest, ASeedAtTheStartTracksForwardOnly) {
    Scripted scripted;
    Reports reports;
    const VideoForegroundMask given = maskOver(3, 7);
    const VideoForegroundMask result = scripted.run(given, 3, canvasOf(), reports.callback());

    // The raw log can be compared here, as a single tracking run leaves no order to chance.
    EXPECT_EQ(scripted.calls->names, (std::vector<std::string>{"forward", "masks", "contours"}));
    const std::vector<double>& progress = reports.values;
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    ASSERT_FALSE(progress.empty());
    EXPECT_DOUBLE_EQ(progress.front(), 0);
    // Half of the forward run times the tracking share of 0.45.
    EXPECT_TRUE(contains(progress, 0.225)) << "forward tracking takes the whole tracking share";
    EXPECT_TRUE(contains(progress, 0.45));
    EXPECT_TRUE(contains(progress, 0.725));
    EXPECT_DOUBLE_EQ(progress.back(), 1);

    // The forward run is asked for the file's own frames, on the bare source frame.
    ASSERT_TRUE(scripted.calls->forward);
    const Service::TrackingRequest& forward = *scripted.calls->forward;
    EXPECT_EQ(forward.url, test::MediaFixtures::minute());
    EXPECT_EQ(forward.from, 3);
    EXPECT_TRUE(forward.preservesSourceTiming);
    EXPECT_EQ(forward.sourceDelta, 0);
    EXPECT_EQ(forward.analysisFrameRate, 30);
    EXPECT_EQ(forward.maximumDimension, 960);
    EXPECT_FALSE(forward.cameraFraming);
    EXPECT_FALSE(forward.plan);
    EXPECT_TRUE(forward.autoZooms.empty());
    EXPECT_FALSE(forward.baseLayouts);
    EXPECT_EQ(forward.sourceWidth, 640);
    EXPECT_EQ(forward.sourceHeight, 360);
    ASSERT_TRUE(forward.region.trackingProjection);
    // The projection is made from the canvas to itself, the source frame being both where the
    // region was drawn and where it is tracked.
    EXPECT_EQ(*forward.region.trackingProjection, TrackingProjection::make(canvasOf(), canvasOf()));

    // The masks are computed on the file's clock.
    ASSERT_TRUE(scripted.calls->masks);
    const VideoBlurMaskAnalysisService::Request& masks = *scripted.calls->masks;
    EXPECT_TRUE(masks.sourceClock);
    EXPECT_EQ(masks.sourceDelta, 0);
    EXPECT_FALSE(masks.plan);
    EXPECT_TRUE(masks.autoZooms.empty());
    EXPECT_FALSE(masks.baseLayouts);

    EXPECT_TRUE(result.isValid());
    EXPECT_FALSE(result.needsAnalysis());
    EXPECT_EQ(result.outlineEnabled, given.outlineEnabled);
    EXPECT_EQ(result.outlineColor, given.outlineColor);
    EXPECT_EQ(result.outlineWidth, given.outlineWidth);
    EXPECT_EQ(result.region.id, given.region.id);
    ASSERT_TRUE(result.region.samples);
    // All samples have x = 0.6, the mark of the forward run.
    EXPECT_EQ(result.region.samples->vector(), samplesOver(3, 7, 0.6));
}

// A seed at 12 in 10 to 20 s leaves 2 s behind it and 8 s ahead. The tracking share of 0.45 is
// divided by those lengths: 0.45 × 2 / 10 = 0.09 and 0.45 × 8 / 10 = 0.36.
TEST(VideoMediaBackgroundRemovalAnalysisServiceTest,
     ASeedInsideTracksBothWaysAndSplitsTheProgress) {
    Scripted scripted;
    // A stage that goes back (a late report, or a restart) never moves the bar back.
    scripted.tracker->reports = {0, 0.5, 0.3, 1};
    Reports reports;
    const VideoForegroundMask result =
        scripted.run(maskOver(10, 20), 12, canvasOf(), reports.callback());

    EXPECT_EQ(scripted.calls->inOrder(),
              (std::vector<std::string>{"backward", "forward", "masks", "contours"}));
    const std::vector<double>& progress = reports.values;
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    // Backward's share 0.09 and forward's 0.36 add up to 0.45 however their reports interleave
    // (backward first: 0, 0.045, 0.045, 0.09, then 0.09, 0.27, 0.27, 0.45); masks 0.45 → 1.
    ASSERT_EQ(progress.size(), 11u);
    EXPECT_DOUBLE_EQ(progress.front(), 0);
    EXPECT_NEAR(progress[7], 0.45, 1e-12) << "both runs done";
    EXPECT_NEAR(progress[8], 0.45, 1e-12);
    EXPECT_NEAR(progress[9], 0.725, 1e-12);
    EXPECT_DOUBLE_EQ(progress.back(), 1);

    ASSERT_TRUE(scripted.calls->backward);
    const Service::TrackingRequest& backward = *scripted.calls->backward;
    EXPECT_EQ(backward.from, 12);
    EXPECT_EQ(backward.analysisFrameRate, 30);
    EXPECT_EQ(backward.maximumDimension, 960);
    // Differs from the forward request, which does preserve the source timing.
    EXPECT_FALSE(backward.preservesSourceTiming);
    EXPECT_FALSE(backward.cameraFraming);
    EXPECT_FALSE(backward.plan);
    EXPECT_FALSE(backward.baseLayouts);
    // Both runs start from the prepared region, not one from the other's result.
    ASSERT_TRUE(scripted.calls->forward);
    EXPECT_EQ(scripted.calls->forward->region, backward.region);

    // The backward samples before the seed, then the forward ones from it: the seed appears once.
    std::vector<ReframeSample> merged = samplesOver(10, 12);
    // Takes away the backward sample at 12, the last of nine. Eight remain at indexes 0 to 7, so
    // index 8 is the forward sample at the seed.
    merged.pop_back();
    const std::vector<ReframeSample> onward = samplesOver(12, 20, 0.6);
    merged.insert(merged.end(), onward.begin(), onward.end());
    ASSERT_TRUE(result.region.samples);
    EXPECT_EQ(result.region.samples->vector(), merged);
    EXPECT_EQ(std::count_if(merged.begin(), merged.end(),
                            [](const ReframeSample& sample) { return sample.time == 12; }),
              1);
    EXPECT_EQ(result.region.samples->vector()[8].centerX, 0.6)
        << "at the seed the forward sample survives";
}

// The frame times are expected to be the file's own between 2 and 3 s, wherever the seed lies. At
// 30 fps, counting both ends would give 31 and not 30.
TEST(VideoMediaBackgroundRemovalAnalysisServiceTest, StampsTheFilesFrameTimesOnTheRegion) {
    Scripted scripted;
    const VideoForegroundMask result = scripted.run(maskOver(2, 3), 2.5);
    ASSERT_TRUE(result.region.sourceFrameTimes);
    EXPECT_EQ(result.region.sourceFrameTimes->vector(),
              Service::sourceFrameTimes(test::MediaFixtures::minute(), 2, 3));
    EXPECT_EQ(result.region.sourceFrameTimes->size(), 30u) << "the minute fixture runs at 30 fps";
    EXPECT_EQ(result.region.maskSourceFrameTimes, result.region.sourceFrameTimes)
        << "the masks were computed for these frame times";
}

// The joined track has to reach both ends of the range to within a small tolerance: a gap of 5e-7
// s passes and one of 2e-6 s does not. A short track ends the analysis before the masks are asked
// for.
TEST(VideoMediaBackgroundRemovalAnalysisServiceTest, ATrackShortOfAnEndComputesNoMasks) {
    struct Case {
        const char* name;
        std::vector<ReframeSample> backward;
        std::vector<ReframeSample> forward;
        bool accepted;
    };
    const std::vector<Case> cases{
        {"both ends reached", samplesOver(2, 5), samplesOver(5, 8), true},
        {"the end missed by 2e-6 s", samplesOver(2, 5), samplesOver(5, 8 - 2e-6), false},
        {"the end missed by 5e-7 s", samplesOver(2, 5), samplesOver(5, 8 - 5e-7), true},
        {"the start missed by 2e-6 s", samplesOver(2 + 2e-6, 5), samplesOver(5, 8), false},
        {"nothing behind the seed", {}, samplesOver(5, 8), false},
        {"nothing at all", {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scripted scripted;
        scripted.tracker->backwardSamples = c.backward;
        scripted.tracker->forwardSamples = c.forward;
        // The seed at 5 lies inside the range, so both runs are called in each case and both
        // scripts are used.
        const auto run = [&] { scripted.run(maskOver(2, 8), 5); };
        if (c.accepted) {
            EXPECT_NO_THROW(run());
            continue;
        }
        test::expectMorvaneError(run, MorvaneError::Case::frameUnavailable, c.name);
        EXPECT_EQ(scripted.calls->inOrder(), (std::vector<std::string>{"backward", "forward"}));
    }
}

// Two failures of the finished region must stay apart: masks that miss part of the range, and a
// region that is covered in full but not valid.
TEST(VideoMediaBackgroundRemovalAnalysisServiceTest, AnUnfinishedResultIsNotReportedAsTooLarge) {
    // Returns the mask error of a run, or nothing if it succeeds. An error of another type passes
    // through and fails the test.
    const auto failure = [](Scripted& scripted) -> std::optional<VideoBlurMaskAnalysisError> {
        try {
            scripted.run(maskOver(0, 4), 0);
        } catch (const VideoBlurMaskAnalysisError& error) {
            return error;
        }
        return std::nullopt;
    };
    {
        Scripted scripted;
        scripted.maskUntil = 3; // the masks stop a second short of the end
        const auto error = failure(scripted);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), VideoBlurMaskAnalysisError::Case::incompleteCoverage);
        EXPECT_EQ(error->errorDescription(),
                  QStringLiteral("Маска рассчитана не на всём интервале. Повторите расчёт или "
                                 "выберите более короткий участок."));
    }
    {
        Scripted scripted;
        // The masks reach the end here, so coverage is not what fails; the region becomes invalid
        // only after the contour rule.
        scripted.spoil = [](VideoBlurRegion region) {
            region.strength = 100; // beyond what a region may hold
            return region;
        };
        const auto error = failure(scripted);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), VideoBlurMaskAnalysisError::Case::cacheLimit);
        EXPECT_EQ(error->errorDescription(),
                  QStringLiteral("Маски этого диапазона слишком велики. Выберите более короткий "
                                 "участок и повторите расчёт."));
    }
}

// Each fake finishes its stage normally after cancelling, so the log shows where the service
// itself stopped. Cancelling in either tracking run still lists both, since they are started side
// by side. After the contour rule no stage is left, yet the run ends in CancelledError and not in
// a result.
TEST(VideoMediaBackgroundRemovalAnalysisServiceTest, CancellingBetweenStagesStopsTheRun) {
    struct Case {
        const char* name;
        std::function<void(Scripted&)> arm;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases{
        {"during backward tracking",
         [](Scripted& s) { s.tracker->cancelInBackward = true; },
         {"backward", "forward"}},
        {"during forward tracking",
         [](Scripted& s) { s.tracker->cancelInForward = true; },
         {"backward", "forward"}},
        {"during the masks",
         [](Scripted& s) { s.cancelInMasks = true; },
         {"backward", "forward", "masks"}},
        {"while keeping the supported masks",
         [](Scripted& s) { s.cancelInContours = true; },
         {"backward", "forward", "masks", "contours"}},
        {"before the run", [](Scripted& s) { s.token->cancel(); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scripted scripted;
        c.arm(scripted);
        EXPECT_THROW(scripted.run(maskOver(1, 5), 2), CancelledError);
        EXPECT_EQ(scripted.calls->inOrder(), c.calls);
    }
}

// An error thrown inside a callback comes out of the awaited task with its own type.
TEST(VideoMediaBackgroundRemovalAnalysisServiceTest, TheServicesErrorsReachTheCaller) {
    Scripted scripted;
    scripted.spoil = [](VideoBlurRegion) -> VideoBlurRegion {
        throw VideoBlurMaskAnalysisError(VideoBlurMaskAnalysisError::Case::cacheLimit);
    };
    EXPECT_THROW(scripted.run(maskOver(0, 2), 0), VideoBlurMaskAnalysisError);
    // A file the engine cannot read fails with the engine's error once the track is in.
    Scripted unreadable;
    // The scripted tracker does not open the file, so forward tracking succeeds on a path that
    // does not exist. The failure comes when the service needs the file itself, before the masks.
    EXPECT_THROW(test::waitForTask(unreadable.service().analyze(
                     QStringLiteral("/нет/такого/файла.mp4"), maskOver(0, 2), 0, canvasOf(), {})),
                 av::MediaError);
    EXPECT_EQ(unreadable.calls->names, (std::vector<std::string>{"forward"}));
}

} // namespace
} // namespace morvane
