#include "foreground/render/VideoForegroundAnalysisService.h"

#include "core/MorvaneError.h"
#include "reframe/VerticalReframe.h"
#include "tracking/TrackingProjection.h"
#include "tracking/VideoBlurMaskAnalysisError.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace morvane {
namespace {

QByteArray png(int shade = 255) {
    QImage image(8, 8, QImage::Format_Grayscale8);
    image.fill(shade);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The defaults give a canvas the service accepts, while a default-constructed state is refused.
// Both identities are fixed, so canvases of different sizes differ only in width and height.
TrackingCanvasState canvasOf(int width = 640, int height = 360) {
    TrackingCanvasState canvas;
    canvas.sourceIdentity = QString(64, QLatin1Char('a'));
    canvas.clockIdentity = QString(64, QLatin1Char('b'));
    canvas.sourceWidth = width;
    canvas.sourceHeight = height;
    return canvas;
}

// The box spans 0.3 to 0.5 across and 0.2 to 0.6 down, so its centre is (0.4, 0.4), the point at
// which trackOver puts its samples. The outline is set so that a test can see it survive the
// analysis.
VideoForegroundMask maskOver(double start, double end) {
    VideoForegroundMask mask;
    mask.region.start = start;
    mask.region.end = end;
    mask.region.mode = VideoBlurMode::object;
    mask.region.box = {0.3, 0.2, 0.2, 0.4};
    mask.outlineEnabled = true;
    mask.outlineColor = VideoRGBA{1, 0, 0, 1};
    mask.outlineWidth = 5;
    return mask;
}

// Samples every quarter second over the range, sure except over [lostFrom, lostUntil).
std::vector<ReframeSample> trackOver(double start, double end, double lostFrom = -1,
                                     double lostUntil = -1) {
    std::vector<ReframeSample> samples;
    // The end is left out: 0 to 4 gives 16 samples, the last at 3.75. Quarter seconds are exact in
    // binary, so from a start such as 0.25 the times can be compared with == and meet whole-second
    // mask times exactly.
    for (double t = start; t < end; t += 0.25) {
        ReframeSample sample;
        sample.time = t;
        sample.centerX = 0.4;
        sample.centerY = 0.4;
        // The default bounds of -1 and -1 make an empty stretch, so every sample is sure.
        sample.confident = !(lostFrom <= t && t < lostUntil);
        samples.push_back(sample);
    }
    return samples;
}

// Follows the box as scripted: the given samples, progress 0.5 and 1.
class ScriptedTracker : public ObjectTracker {
public:
    explicit ScriptedTracker(std::vector<ReframeSample> samples) : samples(std::move(samples)) {}
    // Progress is called without a check, so a run whose caller gives no callback passes only if
    // the service hands on a callable one. The token may be null; a cancelled one throws after the
    // first progress step, before any region is returned.
    VideoBlurRegion track(const Request& request, const Progress& progress,
                          const CancellationTokenPtr& token) override {
        asked = request;
        progress(0.5);
        if (token)
            token->checkCancellation();
        progress(1);
        // Starts from the requested region and replaces only the samples, so whatever else the
        // service put into the region comes back to it unchanged.
        VideoBlurRegion region = request.region;
        region.samples = CowVector<ReframeSample>(samples);
        return region;
    }
    std::vector<ReframeSample> samples;
    // Stays empty until track is called, which is how a test proves that a refused call never
    // reached the tracker.
    std::optional<Request> asked;
};

// Masks at every half second over the range (and a closing one at its end).
struct ScriptedMasks {
    std::optional<VideoBlurMaskAnalysisService::Request> asked;
    VideoBlurRegion operator()(const VideoBlurMaskAnalysisService::Request& request,
                               const VideoForegroundAnalysisService::Progress& progress,
                               const CancellationTokenPtr&) {
        asked = request;
        progress(0.5);
        progress(1);
        // Encoded once and then shared by the samples of every run, since the picture itself does
        // not matter here.
        static const QByteArray image = png();
        std::vector<VideoBlurMaskSample> samples;
        for (double t = request.region.start; t < request.region.end; t += 0.5)
            samples.push_back({t, image, false});
        // The loop stops short of the end, so this adds the closing mask there: a region from 1 to
        // 5 gets eight masks at 1 to 4.5 and a ninth at 5.
        samples.push_back({request.region.end, image, false});
        return VideoBlurMaskAnalysisService::masked(request.region, std::move(samples));
    }
};

// Members are initialised in the order they are declared, so the service must stay last: its
// construction uses the tracker and the masks. The lambda holds the shared pointer rather than a
// copy of the functor; with a copy, the recorded request would not show up in the masks that the
// tests read.
struct Scripted {
    std::shared_ptr<ScriptedTracker> tracker;
    std::shared_ptr<ScriptedMasks> masks = std::make_shared<ScriptedMasks>();
    VideoForegroundAnalysisService service;

    explicit Scripted(std::vector<ReframeSample> samples)
        : tracker(std::make_shared<ScriptedTracker>(std::move(samples))),
          service(tracker, [masks = masks](const VideoBlurMaskAnalysisService::Request& request,
                                           const VideoForegroundAnalysisService::Progress& p,
                                           const CancellationTokenPtr& token) {
              return (*masks)(request, p, token);
          }) {}
};

// True only for a MorvaneError of the invalidRange case. A run that returns normally or fails with
// another MorvaneError gives false, and any other exception passes through and fails the test.
bool invalidRange(const std::function<void()>& run) {
    try {
        run();
    } catch (const MorvaneError& error) {
        return error.errorCase() == MorvaneError::Case::invalidRange;
    }
    return false;
}

TEST(VideoForegroundAnalysisServiceTest, ArgumentsOutsideTheRangeOrOverTenMinutesAreRefused) {
    struct Case {
        const char* name;
        double start;
        double end;
        double from;
        bool accepted;
    };
    // The starting time may equal the start but not the end, and a length of exactly 600 seconds
    // is still accepted. Not-a-number has its own case because every ordered comparison with it is
    // false, so a check such as "before the start or at the end" would let it through.
    const std::vector<Case> cases{
        {"from at the start", 2, 6, 2, true},
        {"from at the end", 2, 6, 6, false},
        {"from before the start", 2, 6, 1.9, false},
        {"from not a number", 2, 6, std::nan(""), false},
        {"600 s", 0, 600, 0, true},
        {"600.01 s", 0, 600.01, 0, false},
    };
    for (const Case& c : cases) {
        Scripted scripted(trackOver(c.start, c.end));
        const auto run = [&] {
            scripted.service.analyze(QStringLiteral("/v.mp4"), maskOver(c.start, c.end), c.from,
                                     canvasOf(), {});
        };
        if (c.accepted)
            EXPECT_NO_THROW(run()) << c.name;
        else
            EXPECT_TRUE(invalidRange(run)) << c.name;
    }
    Scripted scripted(trackOver(0, 4));
    EXPECT_TRUE(invalidRange([&] {
        scripted.service.analyze(QStringLiteral("/v.mp4"), maskOver(0, 4), 0, TrackingCanvasState{},
                                 {});
    })) << "an invalid canvas";
    EXPECT_FALSE(scripted.tracker->asked) << "nothing was tracked for a refused call";
}

TEST(VideoForegroundAnalysisServiceTest, OnlyATrackOfThisVeryCanvasIsFollowedOn) {
    const TrackingCanvasState canvas = canvasOf();
    const TrackingCanvasState other = canvasOf(1280, 720);
    struct Case {
        const char* name;
        std::optional<TrackingProjection> projection;
        bool accepted;
    };
    // Only an identity projection on the analysed canvas, or none at all, may be continued. The
    // last case ends on the right canvas but starts from another one, so comparing just the target
    // would not be enough.
    const std::vector<Case> cases{
        {"no projection", std::nullopt, true},
        {"identity on the canvas", TrackingProjection::make(canvas, canvas), true},
        {"identity on another canvas", TrackingProjection::make(other, other), false},
        {"projected onto the canvas", TrackingProjection::make(other, canvas), false},
    };
    for (const Case& c : cases) {
        Scripted scripted(trackOver(0, 4));
        VideoForegroundMask mask = maskOver(0, 4);
        mask.region.trackingProjection = c.projection;
        const auto run = [&] {
            return scripted.service.analyze(QStringLiteral("/v.mp4"), mask, 0, canvas, {});
        };
        if (!c.accepted) {
            EXPECT_TRUE(invalidRange([&] { run(); })) << c.name;
            continue;
        }
        // Whether or not the mask came with a projection, the result carries the identity on the
        // analysed canvas, so the case without one gains it here.
        const VideoForegroundMask result = run();
        ASSERT_TRUE(result.region.trackingProjection) << c.name;
        EXPECT_EQ(*result.region.trackingProjection, TrackingProjection::make(canvas, canvas))
            << c.name;
    }
}

TEST(VideoForegroundAnalysisServiceTest, TracksThenMasksOnTheCanvasWithSplitProgress) {
    TrackingCanvasState canvas = canvasOf();
    // A plan is set so that its arrival at both the tracker and the mask maker can be checked.
    canvas.plan = VerticalReframe::stacked(0, 10, 640, 360, 720);
    Scripted scripted(trackOver(1, 5));
    std::vector<double> progress;
    const VideoForegroundMask given = maskOver(1, 5);
    const VideoForegroundMask result =
        scripted.service.analyze(QStringLiteral("/копия.mp4"), given, 1, canvas,
                                 [&](double fraction) { progress.push_back(fraction); });

    ASSERT_TRUE(scripted.tracker->asked);
    const ObjectTracker::Request& tracking = *scripted.tracker->asked;
    EXPECT_EQ(tracking.url, QStringLiteral("/копия.mp4"));
    EXPECT_EQ(tracking.from, 1);
    EXPECT_EQ(tracking.plan, canvas.plan);
    EXPECT_EQ(tracking.sourceWidth, 640);
    EXPECT_EQ(tracking.analysisFrameRate, 30);
    EXPECT_EQ(tracking.maximumDimension, 960);
    EXPECT_FALSE(tracking.cameraFraming);
    EXPECT_FALSE(tracking.preservesSourceTiming);
    EXPECT_FALSE(tracking.region.maskSamples) << "the old masks are cleared before tracking";
    ASSERT_TRUE(scripted.masks->asked);
    EXPECT_FALSE(scripted.masks->asked->sourceClock);
    EXPECT_EQ(scripted.masks->asked->plan, canvas.plan);
    // Tracking fills the first 45 percent and masking the rest. The tracker's 0.5 and 1 become
    // 0.225 and 0.45; the mask maker's 0.5 becomes 0.45 + 0.55 × 0.5 = 0.725, and its 1 becomes 1.
    const std::vector<double> expected{0.225, 0.45, 0.725, 1.0};
    ASSERT_EQ(progress.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(progress[i], expected[i], 1e-12) << i;

    EXPECT_TRUE(result.isValid());
    EXPECT_FALSE(result.needsAnalysis());
    EXPECT_FALSE(result.needsReview());
    EXPECT_TRUE(result.outlineEnabled) << "the outline look stays";
    EXPECT_EQ(result.outlineWidth, 5);
    EXPECT_EQ(result.region.box, given.region.box);
}

TEST(VideoForegroundAnalysisServiceTest, ACancelledTrackingStopsBeforeMasking) {
    Scripted scripted(trackOver(0, 4));
    const CancellationTokenPtr token = CancellationToken::create();
    // Cancelled before the call, so the error has to come out of analyze itself and the mask maker
    // must never be asked.
    token->cancel();
    EXPECT_THROW(scripted.service.analyze(QStringLiteral("/v.mp4"), maskOver(0, 4), 0, canvasOf(),
                                          {}, token),
                 CancelledError);
    EXPECT_FALSE(scripted.masks->asked);
}

// A region of [0, 10) with masks every second (and the closing one), as the clearing sees it.
VideoBlurRegion maskedRegion(std::vector<ReframeSample> track, std::vector<double> keys = {}) {
    VideoBlurRegion region = maskOver(0, 10).region;
    region.samples = CowVector<ReframeSample>(std::move(track));
    for (const double at : keys) {
        BlurManualKey key;
        key.time = at;
        key.box = region.box;
        region.manualKeys.mutate().push_back(key);
    }
    static const QByteArray image = png();
    std::vector<VideoBlurMaskSample> masks;
    // Includes 10, so there are eleven masks, one of them at the very end of the region.
    for (int t = 0; t <= 10; ++t)
        masks.push_back({double(t), image, false});
    region.maskSamples = CowVector<VideoBlurMaskSample>(std::move(masks));
    return region;
}

TEST(VideoForegroundAnalysisServiceTest, UnsureStretchesBeforeTheFirstKeyLoseTheirMasks) {
    struct Case {
        const char* name;
        double lostFrom;
        double lostUntil;
        std::vector<double> keys;
        // Mask times without an image (and so flagged).
        std::vector<double> withdrawn;
    };
    // The track runs from 0.25 to 9.75. When it is lost from 4 to 6, the sample at 6 is sure
    // again, so only the masks at 4 and 5 go. A manual key at 5 ends the withdrawal there and
    // leaves just 4. When it is lost from 8 onwards, 8 and 9 go but the closing mask at 10 keeps
    // its image.
    const std::vector<Case> cases{
        {"all sure", -1, -1, {}, {}},
        {"lost 4–6", 4, 6, {}, {4, 5}},
        {"lost 4–6, key at 5", 4, 6, {5}, {4}},
        {"lost from 8 to the end", 8, 11, {}, {8, 9}},
    };
    for (const Case& c : cases) {
        const VideoBlurRegion region =
            maskedRegion(trackOver(0.25, 10, c.lostFrom, c.lostUntil), c.keys);
        const VideoBlurRegion cleared =
            VideoForegroundAnalysisService::clearingUnsupportedContours(region);
        ASSERT_TRUE(cleared.maskSamples) << c.name;
        std::vector<double> times;
        std::vector<double> withdrawn;
        for (const VideoBlurMaskSample& sample : *cleared.maskSamples) {
            times.push_back(sample.time);
            // A sample loses its image and gains the review flag together; neither may happen
            // alone.
            EXPECT_EQ(sample.needsReview, !sample.png) << c.name << " at " << sample.time;
            if (!sample.png)
                withdrawn.push_back(sample.time);
        }
        EXPECT_EQ(withdrawn, c.withdrawn) << c.name;
        // The first tracking time joins the mask times, copying the mask in force there.
        EXPECT_EQ(times.size(), 12u) << c.name;
        // Eleven masks plus this one make the twelve times. The stretch edges and the key in these
        // cases fall on whole seconds that already have a mask, so they add no more.
        EXPECT_EQ(times[1], 0.25) << c.name;
        EXPECT_TRUE((*cleared.maskSamples)[1].png) << c.name;
        VideoForegroundMask mask;
        mask.region = cleared;
        if (c.withdrawn.empty())
            EXPECT_FALSE(mask.firstReviewTime()) << c.name;
        else
            EXPECT_EQ(mask.firstReviewTime(), c.withdrawn.front()) << c.name;
    }
}

TEST(VideoForegroundAnalysisServiceTest, AStretchEdgeBetweenMasksGetsItsOwnSample) {
    // Lost from 4.5 to 6.5: both edges fall between mask times.
    const VideoBlurRegion region = maskedRegion(trackOver(0.25, 10, 4.5, 6.5));
    const VideoBlurRegion cleared =
        VideoForegroundAnalysisService::clearingUnsupportedContours(region);
    std::vector<std::pair<double, bool>> got;
    for (const VideoBlurMaskSample& sample : *cleared.maskSamples)
        if (sample.time >= 4 && sample.time <= 7)
            got.push_back({sample.time, sample.png.has_value()});
    // The edge at 4.5 starts the gap at once instead of waiting for the mask at 5. At 6.5 there is
    // an image again, although the sample at 6 has lost its own, so the masks are supported from
    // the edge and not only from 7.
    EXPECT_EQ(got, (std::vector<std::pair<double, bool>>{
                       {4, true}, {4.5, false}, {5, false}, {6, false}, {6.5, true}, {7, true}}));
}

TEST(VideoForegroundAnalysisServiceTest, WithoutSamplesTheRegionIsUnchangedAndTooManyTimesFail) {
    VideoBlurRegion noTrack = maskedRegion({});
    noTrack.samples.reset();
    EXPECT_EQ(VideoForegroundAnalysisService::clearingUnsupportedContours(noTrack), noTrack);
    // The track has an unsure stretch, so the region stays unchanged because it has no masks, not
    // because there was nothing to withdraw.
    VideoBlurRegion noMasks = maskedRegion(trackOver(0, 10, 4, 6));
    noMasks.maskSamples.reset();
    EXPECT_EQ(VideoForegroundAnalysisService::clearingUnsupportedContours(noMasks), noMasks);

    // 1,800 mask times and a track whose sureness flips between them: over 1,801 in all.
    VideoBlurRegion crowded = maskOver(0, 600).region;
    static const QByteArray image = png();
    std::vector<VideoBlurMaskSample> masks;
    // Masks stand a third of a second apart, from 0 to about 599.67, so the first gap has room for
    // the track times 0.1 and 0.2.
    for (int i = 0; i < 1800; ++i)
        masks.push_back({i / 3.0, image, false});
    crowded.maskSamples = CowVector<VideoBlurMaskSample>(masks);
    // Sure at 0, unsure at 0.1 and sure again at 0.2. Time 0 already has a mask, so only the two
    // flips add times: 1,800 + 2 = 1,802, one over the limit.
    std::vector<ReframeSample> track(3);
    track[0].time = 0;
    track[1].time = 0.1;
    track[1].confident = false;
    track[2].time = 0.2;
    crowded.samples = CowVector<ReframeSample>(track);
    try {
        VideoForegroundAnalysisService::clearingUnsupportedContours(crowded);
        ADD_FAILURE() << "1,802 times were accepted";
    } catch (const VideoBlurMaskAnalysisError& error) {
        EXPECT_EQ(error.errorCase(), VideoBlurMaskAnalysisError::Case::cacheLimit);
    }
    // Only the sure sample at 0 remains, which adds no time of its own. The extra mask at 599.9
    // then brings the total to exactly the limit, and it comes after the last one, so the times
    // stay in order.
    track.resize(1);
    crowded.samples = CowVector<ReframeSample>(track);
    masks.push_back({599.9, image, false});
    crowded.maskSamples = CowVector<VideoBlurMaskSample>(masks);
    EXPECT_EQ(
        VideoForegroundAnalysisService::clearingUnsupportedContours(crowded).maskSamples->size(),
        1801u)
        << "exactly 1,801 times are kept";
}

} // namespace
} // namespace morvane
