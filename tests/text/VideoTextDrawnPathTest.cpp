/*
 * Checks where a tracked text is drawn at a given time. The drawn centre starts from the text's
 * base position and adds an offset from the samples and keys; with a projection, the result is
 * then carried from the measuring canvas into the one on show. Positioning runs the same path
 * backwards to find the base that puts the text where asked. Calls take a time and a flag for the
 * value reached from the left, which matters where a sample or key jumps. The prepared path must
 * agree with this direct calculation on a long, uneven track.
 */
#include "text/VideoTextOverlay.h"

#include "text/VideoTextDrawnPath.h"

#include "../tracking/CanvasTestSupport.h"
#include "../tracking/PlanTestSupport.h"
#include "reframe/TimedVerticalReframe.h"
#include "tracking/TrackingReprojection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace morvane {
namespace {

using Center = ReframeSample::Center;

const double nan = std::numeric_limits<double>::quiet_NaN();

// A text at (0.5, 0.5) tracking a box centred on (0.5, 0.5).
VideoTextOverlay trackedText(std::vector<ReframeSample> samples = {}) {
    VideoTextOverlay text;
    text.start = 0;
    text.end = 10;
    text.trackingBox = SubjectBox{0.4, 0.4, 0.2, 0.2};
    // With no samples the track is left unset instead of holding an empty list.
    if (!samples.empty())
        text.trackingSamples = CowVector<ReframeSample>(std::move(samples));
    return text;
}

ReframeSample sample(double time, double x, double y, bool confident = true,
                     std::optional<Center> incoming = std::nullopt) {
    return {time, x, y, confident, incoming};
}

void expectPoint(const std::optional<QPointF>& actual, QPointF expected, double tolerance,
                 const std::string& what) {
    // A fatal check leaves only this helper, not the calling test. It has to come first because
    // the lines below dereference the optional.
    ASSERT_TRUE(actual) << what;
    EXPECT_NEAR(actual->x(), expected.x(), tolerance) << what;
    EXPECT_NEAR(actual->y(), expected.y(), tolerance) << what;
}

TEST(VideoTextDrawnPath, UntrackedTextStaysAtItsBase) {
    VideoTextOverlay text;
    text.centerX = 0.3;
    text.centerY = 0.7;
    EXPECT_EQ(text.rawTrackingOffset(2), QPointF(0, 0));
    EXPECT_EQ(text.trackingOffset(2), QPointF(0, 0));
    EXPECT_FALSE(text.trackingROI(2));
    EXPECT_EQ(text.center(2), QPointF(0.3, 0.7));
    // An untracked text has nothing that depends on time, so even NaN gives its base position.
    EXPECT_EQ(text.projectedCenter(nan), QPointF(0.3, 0.7));
}

TEST(VideoTextDrawnPath, DrawnCentreFollowsSamplesAndKeys) {
    TextTrackingKey first;
    first.time = 2;
    first.automaticCenter = {0.5, 0.5};
    // The box centre is x = 0.6 and the automatic centre 0.5, so the text is drawn 0.1 to the
    // right from this key on.
    first.box = {0.5, 0.4, 0.2, 0.2}; // offset (0.1, 0)
    first.incomingBox = {0, 0, 0.2, 0.2};
    TextTrackingKey second;
    second.time = 4;
    second.automaticCenter = {0.5, 0.5};
    second.box = {0.4, 0.4, 0.2, 0.2};
    // The second key has two values at 4 s: the path arrives with an offset of 0.3 and goes on
    // with the box's own, which is 0. At 3 s the text is halfway from 0.1 to 0.3, so it is drawn
    // at 0.5 + 0.2 = 0.7.
    second.incomingOffset = {0.3, 0};
    second.incomingBox = {0, 0, 0.2, 0.2};
    VideoTextOverlay keyed = trackedText();
    keyed.trackingKeys = {first, second};

    struct Row {
        const char* name;
        VideoTextOverlay text;
        double at;
        bool fromLeft;
        QPointF center;
    };
    // Base position and tracked box are both centred on 0.5, so the drawn centre equals the
    // sample's centre. Before the first sample or key the text stays at its base. Between samples
    // the path runs towards the incoming centre if there is one: from 0.2 to 0.9 it passes 0.55
    // halfway, and lands on 0.4 only at 1 s.
    const std::vector<Row> rows{
        {"before the first sample",
         trackedText({sample(1, 0.2, 0.5), sample(2, 0.3, 0.5)}),
         0.5,
         false,
         {0.5, 0.5}},
        {"between two sure samples",
         trackedText({sample(0, 0.2, 0.5), sample(1, 0.4, 0.5)}),
         0.5,
         false,
         {0.3, 0.5}},
        {"held after an unsure sample",
         trackedText({sample(0, 0.2, 0.5, false), sample(1, 0.4, 0.5)}),
         0.5,
         false,
         {0.2, 0.5}},
        {"towards an incoming centre",
         trackedText({sample(0, 0.2, 0.5), sample(1, 0.4, 0.5, true, Center{0.9, 0.5})}),
         0.5,
         false,
         {0.55, 0.5}},
        {"at a jump",
         trackedText({sample(0, 0.2, 0.5), sample(1, 0.4, 0.5, true, Center{0.9, 0.5})}),
         1,
         false,
         {0.4, 0.5}},
        {"just before a jump",
         trackedText({sample(0, 0.2, 0.5), sample(1, 0.4, 0.5, true, Center{0.9, 0.5})}),
         1,
         true,
         {0.9, 0.5}},
        // Without a projection a centre outside the canvas is no usable point.
        {"sample outside the canvas",
         trackedText({sample(0, 1.2, 0.5), sample(1, 1.2, 0.5)}),
         0.5,
         false,
         {0.5, 0.5}},
        {"between two keys", keyed, 3, false, {0.7, 0.5}},
        {"held after the last key", keyed, 5, false, {0.5, 0.5}},
        {"into a key", keyed, 4, true, {0.8, 0.5}},
        {"before the first key", keyed, 1, false, {0.5, 0.5}},
    };
    for (const Row& row : rows) {
        expectPoint(row.text.projectedCenter(row.at, row.fromLeft), row.center, 1e-12, row.name);
        expectPoint(row.text.center(row.at, row.fromLeft), row.center, 1e-12, row.name);
        // Without a projection the offset in the current canvas is the raw one.
        EXPECT_EQ(row.text.trackingOffset(row.at, row.fromLeft),
                  row.text.rawTrackingOffset(row.at, row.fromLeft))
            << row.name;
        EXPECT_EQ(row.text.trackingROI(row.at, row.fromLeft),
                  row.text.trackingRawROI(row.at, row.fromLeft))
            << row.name;
    }
    EXPECT_NEAR(keyed.rawTrackingOffset(3).x(), 0.2, 1e-12);
}

TEST(VideoTextDrawnPath, RepairRangesSilenceKeysUnlessOneOverrides) {
    TextTrackingKey key;
    key.time = 1;
    key.automaticCenter = {0.5, 0.5};
    key.box = {0.5, 0.4, 0.2, 0.2}; // offset (0.1, 0), held from 1 s on
    VideoTextOverlay text = trackedText();
    text.trackingKeys = {key};
    text.trackingRepairs = {{2, 4}};
    // The repair from 2 to 4 s includes its start and excludes its end: the key's 0.1 is gone at 3
    // s and back at exactly 4 s.
    EXPECT_NEAR(text.center(1.5).x(), 0.6, 1e-12);
    EXPECT_NEAR(text.center(3).x(), 0.5, 1e-12);
    EXPECT_NEAR(text.center(4).x(), 0.6, 1e-12);

    TextTrackingKey inside = key;
    // Copied from the first key, so it needs an id of its own.
    inside.id = QUuid::createUuid();
    inside.time = 2.5;
    inside.box = {0.6, 0.4, 0.2, 0.2}; // offset (0.2, 0)
    inside.overridesVerifiedPath = true;
    text.trackingKeys = {key, inside};
    EXPECT_NEAR(text.center(2.2).x(), 0.5, 1e-12); // before the overriding key
    EXPECT_NEAR(text.center(3).x(), 0.7, 1e-12);
}

// A whole-frame track shown in the bottom half of the two-halves layout.
struct HalvesPair {
    // Members are initialised in the order they are declared, and the projection reads both
    // canvases, so it has to stay last.
    TrackingCanvasState whole = test::canvas();
    TrackingCanvasState halves = test::canvas(VerticalReframe::stacked(0, 10, 1920, 1080, 1080));
    TrackingProjection projection =
        TrackingReprojection::projection(whole, halves, QPointF(0.75, 0.5), 3);
};

TEST(VideoTextDrawnPath, ProjectionWithoutAPointDrawsFarOutside) {
    const HalvesPair pair;
    VideoTextOverlay text = trackedText({sample(0, 0.7, 0.5), sample(10, 0.8, 0.5)});
    // Only display times 0…5 are kept, playing anchor times 2…7.
    text.trackingProjection = TrackingReprojection::projection(
        pair.whole, pair.halves, QPointF(0.75, 0.5), 3, std::nullopt, std::nullopt,
        CowVector<TrackingAnchorTimeMap>{{0, 5, 2}});
    // At 3 s the map leads to anchor time 5. At 6 s no kept piece covers the display time, so
    // there is no point to draw.
    ASSERT_TRUE(text.projectedCenter(3));
    EXPECT_TRUE(text.trackingROI(3));
    EXPECT_FALSE(text.projectedCenter(6));
    // projectedCenter can report the missing point as an empty value, but center() has to return
    // one, so it gives a place far outside the canvas. The region is empty and the offset zero at
    // such a time.
    EXPECT_EQ(text.center(6), QPointF(-4096, -4096));
    EXPECT_FALSE(text.trackingROI(6));
    EXPECT_EQ(text.trackingOffset(6), QPointF(0, 0));
}

TEST(VideoTextDrawnPath, PositionedWithoutProjectionClampsToTheCanvas) {
    VideoTextOverlay text;
    // The x of 1.3 is clamped to 1, the canvas edge. A position or time that is not finite changes
    // nothing at all, as the two comparisons below show.
    const VideoTextOverlay placed = text.positioned(1.3, 0.4, 2);
    EXPECT_EQ(placed.centerX, 1);
    EXPECT_EQ(placed.centerY, 0.4);
    EXPECT_EQ(placed.center(7), QPointF(1, 0.4));
    EXPECT_EQ(text.positioned(nan, 0.4, 2), text);
    EXPECT_EQ(text.positioned(0.2, 0.4, std::numeric_limits<double>::infinity()), text);

    // A tracked text takes its track's offset out: drawn where asked.
    VideoTextOverlay tracked = trackedText({sample(0, 0.2, 0.5), sample(1, 0.4, 0.5)});
    // At 0.5 s the track is at 0.3, which is -0.2 from the box centre. To be drawn at 0.1 the text
    // therefore needs a base x of 0.3.
    expectPoint(tracked.positioned(0.1, 0.2, 0.5).center(0.5), {0.1, 0.2}, 1e-12, "tracked");
}

TEST(VideoTextDrawnPath, PositionedRoundTripsThroughAProjection) {
    const HalvesPair pair;
    // A jittery track walking right across the source's right half, one sample per frame.
    std::mt19937 random(11);
    std::uniform_real_distribution<double> noise(-0.004, 0.004);
    std::vector<ReframeSample> samples;
    for (int i = 0; i <= 300; ++i)
        samples.push_back(
            sample(i / 30.0, 0.6 + 0.02 * i / 30.0 + noise(random), 0.5 + noise(random)));
    VideoTextOverlay text = trackedText(samples);
    // Centred on (0.75, 0.5), the point the projection was built for. The samples move from about
    // 0.6 to 0.8 in x and so stay in the right half of the source.
    text.trackingBox = SubjectBox{0.65, 0.4, 0.2, 0.2};
    text.trackingProjection = pair.projection;
    ASSERT_TRUE(text.isValid());

    std::uniform_real_distribution<double> across(0.01, 0.99);
    std::uniform_real_distribution<double> down(0.51, 0.99); // the bottom block
    // The first two times fall on a sample, while 8.25 s lies midway between samples 247 and 248,
    // so the round trip also covers an interpolated offset.
    for (const double t : {1.0, 4.5, 8.25}) {
        for (int i = 0; i < 200; ++i) {
            const QPointF wanted(across(random), down(random));
            const VideoTextOverlay placed = text.positioned(wanted.x(), wanted.y(), t);
            expectPoint(placed.projectedCenter(t), wanted, 1e-9, "round trip");
        }
    }
}

TEST(VideoTextDrawnPath, PositionedIntoALetterboxBar) {
    const HalvesPair pair;
    // The two halves for 5 s, then a montage gap that letterboxes the whole source into the
    // canvas: bars above 0.342 and below 0.658 of its height.
    VerticalReframe montage = VerticalReframe::stacked(0, 10, 1920, 1080, 1080);
    // The second entry has no reframe, and this makes 5 to 10 s the gap.
    montage.timelinePlans = CowVector<TimedVerticalReframe>{
        {0, 5, VerticalReframe::stacked(0, 5, 1920, 1080, 1080)}, {5, 10, std::nullopt}};
    const TrackingCanvasState cut = test::canvas(montage);
    VideoTextOverlay text = trackedText({sample(0, 0.7, 0.5), sample(10, 0.8, 0.5)});
    text.trackingBox = SubjectBox{0.65, 0.4, 0.2, 0.2};

    // Shown in the bottom half: in the gap the half is gone, so no point of the letterboxed
    // frame, a bar or the picture, leads back into the measuring canvas.
    VideoTextOverlay inHalf = text;
    // Built for 3 s, while the halves are on show. The projection for the gap further down differs
    // only in its time, 7 s.
    inHalf.trackingProjection = TrackingReprojection::projection(pair.whole, cut, {0.75, 0.5}, 3);
    ASSERT_TRUE(inHalf.isValid());
    EXPECT_FALSE(inHalf.projectedCenter(7));
    // One point in the upper bar, one in the lower bar and one in the picture. Where no way back
    // exists, positioned() returns the text unchanged.
    for (const QPointF wanted : {QPointF(0.5, 0.1), QPointF(0.3, 0.95), QPointF(0.5, 0.5)})
        EXPECT_EQ(inHalf.positioned(wanted.x(), wanted.y(), 7), inHalf) << wanted.y();
    expectPoint(inHalf.positioned(0.4, 0.8, 3).projectedCenter(3), {0.4, 0.8}, 1e-9, "in the half");

    // Measured into the letterboxed frame itself: a bar point carries back to a point above the
    // source, where the text is placed, drawn where asked.
    VideoTextOverlay inGap = text;
    inGap.trackingProjection = TrackingReprojection::projection(pair.whole, cut, {0.75, 0.5}, 7);
    const VideoTextOverlay placed = inGap.positioned(0.5, 0.1, 7);
    // With a projection the base is not clamped to the canvas as it is without one. Clamping it to
    // 0 would move the text out of the bar.
    EXPECT_LT(placed.centerY, 0);
    expectPoint(placed.projectedCenter(7), {0.5, 0.1}, 1e-9, "in the bar");
}

// A text like the export's hardest: 60 s tracked every 2 ms with jitter, unsure samples and
// jumps, keys and repairs, shown through a tracking crop.
VideoTextOverlay longTrackedText() {
    std::mt19937 random(17);
    std::uniform_real_distribution<double> noise(-0.002, 0.002);
    std::vector<ReframeSample> samples;
    // 30000 samples at 2 ms cover 60 s. An unsure sample comes every 5 s and a jump every 14 s,
    // both starting with the first sample.
    for (int i = 0; i < 30000; ++i) {
        const double t = i * 0.002;
        ReframeSample s = sample(t, 0.3 + 0.05 * std::sin(t * 0.5) + noise(random),
                                 0.4 + 0.05 * std::cos(t * 0.3) + noise(random), i % 2500 != 0);
        if (i % 7000 == 0)
            s.incomingCenter = Center{s.centerX + 0.05, s.centerY};
        samples.push_back(s);
    }
    VideoTextOverlay text = trackedText(samples);
    text.end = 60;
    text.centerX = 0.3;
    text.centerY = 0.45;
    text.trackingBox = SubjectBox{0.25, 0.35, 0.1, 0.1};
    std::vector<TextTrackingKey> keys;
    for (int i = 0; i < 5; ++i) {
        TextTrackingKey key;
        key.time = 6 + 12 * i;
        // Read from the text itself, so the samples must already be in place. The key's offset is
        // then measured from where the track really is at that time.
        key.automaticCenter = text.trackingAutomaticCenter(key.time);
        key.box = {0.26, 0.36, 0.1, 0.1};
        key.incomingOffset = {0.005, 0};
        key.incomingBox = {0, 0, 0.1, 0.1};
        // Keys fall at 6, 18, 30, 42 and 54 s; the first, third and fifth override. Neither repair
        // below contains a key.
        key.overridesVerifiedPath = i % 2 == 0;
        keys.push_back(key);
    }
    text.trackingKeys = CowVector<TextTrackingKey>(keys);
    text.trackingRepairs = {{15, 17}, {45, 47}};
    text.trackingProjection = TrackingReprojection::projection(
        test::canvas(), test::canvas(test::trackingPlan(400, 0)), {0.3, 0.4}, 0, std::nullopt,
        std::nullopt, std::nullopt, true);
    return text;
}

TEST(VideoTextDrawnPath, PreparedPathDrawsWhereTheTextDoes) {
    const VideoTextOverlay text = longTrackedText();
    ASSERT_TRUE(text.isValid());
    // Built once from the finished text and then asked for all the times below, whereas the direct
    // call works from the text each time.
    const VideoTextDrawnPath path(text);
    std::size_t moved = 0;
    // Frame stamps, and every sample time around a key, a jump and an unsure sample.
    std::vector<double> times;
    for (int i = 0; i < 1800; ++i)
        times.push_back(i / 30.0);
    // 6 s is a key, 14 s a jump and 20 s an unsure sample. Steps of 2 ms over 0.3 s to each side
    // follow the sample spacing, so both sides of each break are compared.
    for (const double around : {6.0, 14.0, 20.0})
        for (int i = -150; i <= 150; ++i)
            times.push_back(around + i * 0.002);
    for (const double t : times) {
        for (const bool fromLeft : {false, true}) {
            const std::optional<QPointF> direct = text.projectedCenter(t, fromLeft);
            const std::optional<QPointF> prepared = path.projectedCenter(t, fromLeft);
            // A missing point counts as agreement only if both calculations lack it.
            ASSERT_EQ(prepared.has_value(), direct.has_value()) << t;
            if (!direct)
                continue;
            EXPECT_NEAR(prepared->x(), direct->x(), 1e-12) << t;
            EXPECT_NEAR(prepared->y(), direct->y(), 1e-12) << t;
            // Projects the base plus the raw offset, which leaves the smoothing out. A difference
            // from the direct result shows that smoothing moved the point.
            const QPointF unsmoothed = *text.trackingProjection->point(
                QPointF(text.centerX, text.centerY) + text.rawTrackingOffset(t, fromLeft), t,
                QPointF(text.centerX, text.centerY) + text.rawTrackingOffset(t, fromLeft));
            // Each time is counted for both sides, so the most this can reach is twice the number
            // of times, and the limit below asks for more than half.
            moved += *direct != unsmoothed;
        }
    }
    // Smoothing did act on most of them.
    EXPECT_GT(moved, times.size());
}

} // namespace
} // namespace morvane
