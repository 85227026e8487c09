/*
 * Checks how a ducked clip is reduced to plot columns, how columns and reference levels are
 * cached, and how single readings and slider positions are computed. A test builds a visual source
 * from a clip, a gain envelope and an optional level curve, then waits for the service to plot it.
 * Sources share one identity unless a test replaces it, so a second request may be answered from a
 * cache. Cache tests therefore change the envelope or curve the second time and tell from the
 * values which data was used.
 */
#include "AudioTestValues.h"

#include "audio/VideoAudioDuckingGeometry.h"
#include "audio/VideoAudioDuckingPlotService.h"
#include "core/MorvaneError.h"
#include "support/AwaitTask.h"

#include <cmath>
#include <limits>

using namespace morvane;
using namespace morvane::test;

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// Every source built by visual carries this identity, so requests can meet in the cache; a test
// that needs separate material overwrites sourceID.
const QUuid sourceOne = uuid("5A5A5A5A-0000-4000-8000-00000000005A");

// The default envelope is empty and reads as unity gain, which lets a test tell a cached plot
// (1.0) from one computed with halfGain (0.5).
VideoAudioDuckingVisualSource visual(const VideoAudioClip& clip,
                                     VideoAudioDuckingEnvelope envelope = {},
                                     std::shared_ptr<const VideoAudioRMS> reference = nullptr,
                                     std::uint64_t revision = 1) {
    return {sourceOne, revision, clip, std::move(reference), std::move(envelope)};
}

// Rounding up gives a last partial step its own level: 5 s at 0.02 s makes 250 levels, and 0 s
// makes none, which the refusal test relies on.
std::shared_ptr<const VideoAudioRMS> curve(double seconds, float level) {
    const auto count = std::size_t(std::ceil(seconds / 0.02));
    return std::make_shared<const VideoAudioRMS>(
        VideoAudioRMS{0.02, seconds, std::vector<float>(count, level)});
}

// Gain 0.5 everywhere past the first step.
const VideoAudioDuckingEnvelope halfGain(0.02, {1.0f, 0.5f, 0.5f});

// Blocks until the plot is ready; a failure of the task surfaces here as an exception. The default
// token is made anew for each call, so cancelling one request cannot reach another.
VideoAudioDuckingPlot plotOf(VideoAudioDuckingPlotService& service,
                             const VideoAudioDuckingVisualSource& source, int columns = 300,
                             CancellationTokenPtr token = CancellationToken::create()) {
    return waitForTask(service.plot(source, columns, std::move(token)));
}

// A plot that succeeds and a MorvaneError of another case both give false. Exceptions of other
// types pass through and fail the test themselves.
bool failsAsInvalidRange(VideoAudioDuckingPlotService& service,
                         const VideoAudioDuckingVisualSource& source) {
    try {
        plotOf(service, source);
    } catch (const MorvaneError& error) {
        return error.errorCase() == MorvaneError::Case::invalidRange;
    }
    return false;
}

TEST(VideoAudioDuckingPlotService, ColumnCountAndBounds) {
    VideoAudioDuckingPlotService service;
    // At 48,000 frames per second this clip holds 100 frames, which caps a request for 300 columns
    // at 100. A request for 0 is raised to 1, and a long clip stops at 300 columns.
    const VideoAudioClip tiny = makeClip(clipA, 1, 1 + 100 / 48'000.0);
    ASSERT_EQ(tiny.audioFrameCount(), 100);
    EXPECT_EQ(plotOf(service, visual(tiny), 300).columns.size(), 100u);
    EXPECT_EQ(plotOf(service, visual(tiny), 0).columns.size(), 1u);
    EXPECT_EQ(plotOf(service, visual(makeClip(clipA, 0, 10)), 1000).columns.size(), 300u);

    // Three columns over frames [0, 48,000 × 10): 160,000 frames each, end to end.
    const auto plot = plotOf(service, visual(makeClip(clipA, 0, 10)), 3);
    ASSERT_EQ(plot.columns.size(), 3u);
    EXPECT_EQ(plot.columns[0].start, 0);
    EXPECT_EQ(plot.columns[0].end, 160'000 / 48'000.0);
    EXPECT_EQ(plot.columns[1].start, plot.columns[0].end);
    EXPECT_EQ(plot.columns[2].end, 10);
    EXPECT_EQ(plot.clipID, clipA);
    EXPECT_EQ(plot.thresholdDB, -35);
    EXPECT_EQ(plot.attenuationDB, -12);
    EXPECT_EQ(plot.configuration, VideoAudioDuckingConfiguration::from(makeClip(clipA, 0, 10)));
}

TEST(VideoAudioDuckingPlotService, ColumnsCatchDipsBetweenTheirEnds) {
    // Loud from 4 s to 5 s only: the dip lies inside one wide column whose ends are at unity.
    VideoAudioClip clip = makeClip(clipA, 0, 10);
    clip.ducking.enabled = true;
    clip.ducking.release = 0.05;
    VideoAudioRMS reference{0.02, 10, std::vector<float>(500, 0)};
    std::fill(reference.levels.begin() + 200, reference.levels.begin() + 250, 1.0f);
    const VideoAudioDuckingEnvelope envelope(clip, &reference);
    VideoAudioDuckingPlotService service;
    const auto plot = plotOf(service, visual(clip, envelope), 1);
    ASSERT_EQ(plot.columns.size(), 1u);
    // -12 dB is a gain of about 0.251, so a minimum below 0.26 means the dip was found at nearly
    // full depth; sampling just the two ends would give 1.
    EXPECT_LT(plot.columns[0].gainMin, 0.26f);
    EXPECT_EQ(plot.columns[0].gainMax, 1.0f);
}

TEST(VideoAudioDuckingPlotService, ColumnsReachingTheReturnToUnityReachOne) {
    // Ducked throughout the interval [2, 8]; the return to unity takes its last 0.35 s.
    VideoAudioClip clip = makeClip(clipA, 0, 10);
    clip.ducking.enabled = true;
    clip.ducking.interval = VideoAudioDuckingInterval{2, 8};
    const VideoAudioRMS loud{0.02, 10, std::vector<float>(500, 1)};
    VideoAudioDuckingPlotService service;
    // Thirty columns over 10 s are a third of a second each, so column 6 starts at 2 s, column 21
    // at 7 s and column 23 ends at 8 s.
    const auto plot = plotOf(service, visual(clip, VideoAudioDuckingEnvelope(clip, &loud)), 30);
    const float duck = float(std::pow(10.0, -12.0 / 20));
    // [7.0, 7.33) lies before the ramp, [7.33, 7.67) reaches into it, [7.67, 8.0) ends on it.
    EXPECT_NEAR(plot.columns[21].gainMax, duck, 1e-4);
    // The ramp starts at 8 - 0.35 = 7.65 s and this column ends near 7.67 s, yet its maximum is
    // already a full 1: touching the ramp is enough.
    EXPECT_EQ(plot.columns[22].gainMax, 1.0f);
    EXPECT_NEAR(plot.columns[22].gainMin, duck, 1e-4);
    EXPECT_EQ(plot.columns[23].gainMax, 1.0f);
    // The column that holds the interval's start shows the attack from 1 down.
    EXPECT_EQ(plot.columns[6].gainMax, 1.0f);
    EXPECT_LT(plot.columns[6].gainMin, 0.3f);
    EXPECT_EQ(plot.columns[3].gainMin, 1.0f);
}

TEST(VideoAudioDuckingPlotService, CachedPlotsComeBackWithTheNewRevision) {
    VideoAudioDuckingPlotService service;
    const VideoAudioClip clip = makeClip(clipA, 0, 10);
    const auto first = plotOf(service, visual(clip, {}, nullptr, 1));
    // Identity, clip and column count are unchanged, so the columns come from the cache although
    // envelope and curve differ. Revision and hasReference follow the new request. A new envelope
    // alone is therefore not seen.
    const auto again = plotOf(service, visual(clip, halfGain, curve(10, 1), 2));
    EXPECT_EQ(again.revision, 2u);
    EXPECT_EQ(again.columns, first.columns);
    EXPECT_FALSE(again.hasReference == first.hasReference);

    // Another column count is another plot.
    EXPECT_EQ(plotOf(service, visual(clip, halfGain), 10).columns[5].gain, 0.5f);
}

// The plot cache holds eight entries. Configuration 0 is plotted first at unity gain and requested
// again with halfGain: after 8 configurations the stored 1.0 comes back, after 9 it is gone and
// 0.5 is computed.
TEST(VideoAudioDuckingPlotService, NinthConfigurationEvictsTheFirstPlot) {
    const auto configuration = [](int i) {
        VideoAudioClip clip = makeClip(clipA, 0, 10);
        clip.ducking.attenuationDB = -10 - i;
        return clip;
    };
    for (const int count : {8, 9}) {
        VideoAudioDuckingPlotService service;
        for (int i = 0; i < count; ++i)
            plotOf(service, visual(configuration(i)));
        const float middle = plotOf(service, visual(configuration(0), halfGain)).columns[150].gain;
        EXPECT_EQ(middle, count == 8 ? 1.0f : 0.5f) << count << " configurations";
    }
}

// Reference levels have a cache of their own, with room for four clip ranges. Its key leaves out
// the ducking settings: a new attenuation misses the plot cache yet still finds the stored levels.
TEST(VideoAudioDuckingPlotService, FifthClipRangeEvictsTheFirstReference) {
    const auto range = [](int i, double attenuation) {
        VideoAudioClip clip = makeClip(clipA, i, 10 + i);
        clip.ducking.attenuationDB = attenuation;
        return clip;
    };
    for (const int count : {4, 5}) {
        VideoAudioDuckingPlotService service;
        for (int i = 0; i < count; ++i)
            plotOf(service, visual(range(i, -12), {}, curve(30, 1)));
        // New settings (so no cached plot) and a quieter curve: only a recomputed reference
        // shows the new level.
        const auto plot = plotOf(service, visual(range(0, -20), {}, curve(30, 0.1f)));
        // The stored curve has level 1, which is 0 dB; the quieter one has 0.1, and 20 ×
        // log10(0.1) = -20 dB.
        EXPECT_NEAR(*plot.columns[10].referenceDB, count == 4 ? 0.0 : -20.0, 1e-4)
            << count << " ranges";
    }
}

TEST(VideoAudioDuckingPlotService, ReferenceLevels) {
    VideoAudioDuckingPlotService service;
    const VideoAudioClip clip = makeClip(clipA, 0, 10);

    const auto without = plotOf(service, visual(clip, halfGain));
    EXPECT_FALSE(without.hasReference);
    EXPECT_EQ(without.columns[0].referenceDB, std::nullopt);
    EXPECT_EQ(without.columns[150].gain, 0.5f);

    // The curve covers 5 s of the 10 s clip; the rest reads as silence.
    VideoAudioClip other = clip;
    other.id = clipB;
    // New material comes under a new identity.
    auto shortSource = visual(other, {}, curve(5, 0.5f));
    shortSource.sourceID = QUuid::createUuid();
    const auto shortCurve = plotOf(service, shortSource);
    EXPECT_TRUE(shortCurve.hasReference);
    EXPECT_NEAR(*shortCurve.columns[10].referenceDB, 20 * std::log10(0.5), 1e-5);
    // Column 299 starts near 9.97 s, beyond the curve's 5 s, so it gets the -120 dB floor; an
    // empty value is kept for sources without a curve.
    EXPECT_EQ(*shortCurve.columns[299].referenceDB, -120);

    // The loudest step a column touches wins.
    VideoAudioRMS peaks{0.02, 10, std::vector<float>(500, 0.01f)};
    // Step 3 covers 0.06 s to 0.08 s, inside the first of ten 1 s columns. That column reads 0 dB,
    // while its neighbour stays at 20 × log10(0.01) = -40 dB.
    peaks.levels[3] = 1;
    VideoAudioClip third = clip;
    third.id = uuid("0E0E0E0E-0000-4000-8000-00000000000E");
    auto peakSource = visual(third, {}, std::make_shared<const VideoAudioRMS>(peaks));
    peakSource.sourceID = QUuid::createUuid();
    const auto peaked = plotOf(service, peakSource, 10);
    EXPECT_EQ(*peaked.columns[0].referenceDB, 0);
    EXPECT_NEAR(*peaked.columns[1].referenceDB, -40, 1e-5);
}

TEST(VideoAudioDuckingPlotService, RefusalsAndCancellation) {
    VideoAudioDuckingPlotService service;
    const VideoAudioClip clip = makeClip(clipA, 0, 10);

    VideoAudioClip invalid = clip;
    invalid.gain = 5;
    EXPECT_TRUE(failsAsInvalidRange(service, visual(invalid)));

    VideoAudioRMS negative{0.02, 10, std::vector<float>(500, 0.1f)};
    negative.levels[100] = -0.5f;
    EXPECT_TRUE(failsAsInvalidRange(
        service, visual(clip, {}, std::make_shared<const VideoAudioRMS>(negative))));
    EXPECT_TRUE(failsAsInvalidRange(service, visual(clip, {}, curve(0, 1))));
    EXPECT_TRUE(failsAsInvalidRange(
        service,
        visual(clip, {}, std::make_shared<const VideoAudioRMS>(VideoAudioRMS{0, 10, {0.1f}}))));

    // An unusable envelope fails after the reference levels were stored: the next plot of the
    // same window reads them from the cache, not from its own (quieter) curve.
    const VideoAudioDuckingEnvelope noStep(0, {1.0f, 0.5f});
    EXPECT_TRUE(failsAsInvalidRange(service, visual(clip, noStep, curve(10, 1))));
    EXPECT_EQ(*plotOf(service, visual(clip, {}, curve(10, 0.1f))).columns[0].referenceDB, 0);

    const auto token = CancellationToken::create();
    token->cancel();
    VideoAudioClip fresh = clip;
    // A new clip ID has no stored plot to fall back on, and a kept result of the cancelled request
    // would show below as gain 0.5.
    fresh.id = clipB;
    EXPECT_THROW(plotOf(service, visual(fresh, halfGain), 300, token), CancelledError);
    // Nothing of the cancelled request was kept.
    EXPECT_EQ(plotOf(service, visual(fresh)).columns[150].gain, 1.0f);
}

TEST(VideoAudioDuckingVisualSource, ReadingsInsideTheClip) {
    VideoAudioClip clip = makeClip(clipA, 2, 4);
    clip.gain = 2;
    auto source = visual(clip, halfGain, curve(10, 0.1f), 7);

    EXPECT_EQ(source.reading(4, true), std::nullopt);
    EXPECT_EQ(source.reading(1.99, true), std::nullopt);
    EXPECT_EQ(source.reading(nan, true), std::nullopt);

    const auto atStart = source.reading(2, false);
    ASSERT_TRUE(atStart);
    // Envelope time counts from the clip's start: source time 2 reads the first value, 1.0. Read
    // at absolute time 2 it would be 0.5.
    EXPECT_EQ(atStart->duckGain, 1.0f);
    EXPECT_EQ(atStart->revision, 7u);
    EXPECT_FALSE(atStart->isCurrent);

    const auto inside = source.reading(3, true);
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->duckGain, 0.5f);
    // Clip gain 2 times duck gain 0.5.
    EXPECT_EQ(inside->effectiveGain, 1.0f);
    EXPECT_NEAR(*inside->referenceDB, -20, 1e-5);
    EXPECT_TRUE(inside->isCurrent);

    source.clip.enabled = false;
    EXPECT_EQ(source.reading(3, true)->effectiveGain, 0.0f);
    source.reference = nullptr;
    EXPECT_EQ(source.reading(3, true)->referenceDB, std::nullopt);

    EXPECT_EQ(VideoAudioDuckingVisualSource::decibels(0), -120);
    EXPECT_EQ(VideoAudioDuckingVisualSource::decibels(-1), -120);
    EXPECT_EQ(VideoAudioDuckingVisualSource::decibels(1), 0);
}

TEST(VideoAudioDuckingGeometry, PlotAndSliderPositions) {
    namespace Geometry = VideoAudioDuckingGeometry;
    // Positions run downwards from the upper bound: 100 of 200 in the range -60 to 0 is -30 dB.
    // Positions past the edge are clamped; NaN or a zero height gives the upper bound.
    EXPECT_EQ(Geometry::db(0, 200, -60, 0), 0);
    EXPECT_EQ(Geometry::db(200, 200, -60, 0), -60);
    EXPECT_EQ(Geometry::db(100, 200, -60, 0), -30);
    EXPECT_EQ(Geometry::db(500, 200, -60, 0), -60);
    EXPECT_EQ(Geometry::db(nan, 200, -60, 0), 0);
    EXPECT_EQ(Geometry::db(10, 0, -60, 0), 0);

    EXPECT_EQ(Geometry::y(6, 200, -60, 0), 0);
    EXPECT_EQ(Geometry::y(-30, 200, -60, 0), 100);
    EXPECT_EQ(Geometry::y(-90, 200, -60, 0), 200);
    EXPECT_EQ(Geometry::y(nan, 200, -60, 0), 0);
    EXPECT_EQ(Geometry::y(-30, 200, 0, 0), 0);

    // Sliders are logarithmic: halfway from 0.01 to 1 is 0.01 × 100^0.5 = 0.1, and fraction
    // reverses this.
    EXPECT_NEAR(Geometry::time(0.5, 0.01, 1), 0.1, 1e-12);
    EXPECT_NEAR(Geometry::time(1, 0.01, 1), 1, 1e-12);
    // The ends of the attack and release scales are their bounds exactly, never beyond them.
    EXPECT_EQ(Geometry::time(1, 0.001, 5), 5);
    EXPECT_EQ(Geometry::time(3, 0.01, 10), 10);
    EXPECT_EQ(Geometry::time(0, 0.001, 5), 0.001);
    EXPECT_EQ(Geometry::time(-1, 0.01, 10), 0.01);
    EXPECT_EQ(Geometry::time(nan, 0.01, 1), 0.01);
    EXPECT_EQ(Geometry::time(0.5, 0, 1), 0);
    EXPECT_EQ(Geometry::fraction(0.001, 0.01, 1), 0);
    EXPECT_NEAR(Geometry::fraction(0.1, 0.01, 1), 0.5, 1e-12);
    EXPECT_EQ(Geometry::fraction(5, 0.01, 1), 1);
    EXPECT_EQ(Geometry::fraction(0.1, 1, 0.01), 0);
}

TEST(VideoAudioDuckingGeometry, SampledResponseMatchesTheEnvelopeTable) {
    namespace Geometry = VideoAudioDuckingGeometry;
    const double duck = std::pow(10.0, -12.0 / 20);
    // Zero elapsed time, a zero time constant and a NaN time all return the starting gain.
    EXPECT_EQ(Geometry::sampledResponse(0, 0.08, 1, duck), 1.0f);
    EXPECT_EQ(Geometry::sampledResponse(0, 0.08, 0.3, 1), 0.3f);
    EXPECT_EQ(Geometry::sampledResponse(1, 0, 0.3, 1), 0.3f);
    EXPECT_EQ(Geometry::sampledResponse(nan, 0.08, 0.3, 1), 0.3f);
    EXPECT_EQ(Geometry::sampledResponse(1, 0.08, nan, 1), 1.0f);
    EXPECT_NEAR(Geometry::sampledResponse(100, 0.08, 1, duck), duck, 1e-6);

    // The attack of a constant loud side chain, as the envelope tabulates it.
    VideoAudioClip clip = makeClip(clipA, 0, 10);
    clip.ducking.enabled = true;
    const VideoAudioRMS loud{0.02, 10, std::vector<float>(500, 1)};
    const VideoAudioDuckingEnvelope envelope(clip, &loud);
    // 0.01 and 0.13 lie between the curve's 0.02 s steps, so formula and envelope must agree there
    // as well as on the steps.
    for (const double t : {0.0, 0.01, 0.02, 0.05, 0.13, 0.5})
        EXPECT_NEAR(Geometry::sampledResponse(t, 0.08, 1, duck), envelope.gain(t), 1e-6) << t;
}

} // namespace
