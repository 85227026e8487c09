/*
 * Checks which times have to be looked at when one canvas is projected onto another, and whether a
 * blur region's projection holds over its range. trackingGeometryTimes collects a plan's change
 * times in the order found, repeats included. projectionTimes joins the changes of both canvases,
 * adds the moment just before each, stays inside the half-open range, and returns them sorted
 * without repeats. regionProjectionHolds gives a yes or no for a whole region.
 */
#include "tracking/TrackingCheckTimes.h"

#include "CanvasTestSupport.h"
#include "PlanTestSupport.h"
#include "reframe/TimedVerticalReframe.h"
#include "tracking/TrackingProjection.h"
#include "tracking/TrackingProjectionCheck.h"
#include "tracking/TrackingReprojection.h"
#include "tracking/VideoBlurRegion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace morvane {
namespace {

using TrackingCheckTimes::projectionTimes;
using TrackingCheckTimes::trackingGeometryTimes;
using Times = std::vector<double>;

// The largest double below v, which is the last moment still showing what was there before a
// change at v.
double before(double v) {
    return std::nextafter(v, -std::numeric_limits<double>::infinity());
}

// Exact comparison is meant: one step of nextafter separates the two sides of a change, and a
// tolerance would blur them.
bool holds(const Times& times, double v) {
    return std::find(times.begin(), times.end(), v) != times.end();
}

ManualReframeRange manualRange(double start, double end, std::vector<double> jumps, double glide) {
    ManualReframeRange range;
    range.start = start;
    range.end = end;
    std::vector<ManualReframeKey> keys;
    for (const double t : jumps)
        keys.push_back({QUuid::createUuid(), t, 0.5, 0.5, true, std::nullopt});
    keys.push_back({QUuid::createUuid(), glide, 0.5, 0.5, false, std::nullopt});
    // The gliding key was appended after the jumps, so the keys have to be put back into time
    // order.
    std::sort(keys.begin(), keys.end(), [](auto& a, auto& b) { return a.time < b.time; });
    range.keys = CowVector<ManualReframeKey>(keys);
    return range;
}

TEST(TrackingCheckTimes, GeometryTimesOfAPlan) {
    EXPECT_EQ(trackingGeometryTimes(std::nullopt), Times{});
    EXPECT_EQ(trackingGeometryTimes(test::trackingPlan(0, 0)), (Times{0, 10}));

    // Manual ranges give their ends and their jump keys, not their gliding ones.
    VerticalReframe manual = test::trackingPlan(0, 0);
    manual.manualRanges = {manualRange(2, 4, {3}, 3.5)};
    // The plan's ends come first, then the range's ends, then the jump at 3. The gliding key at
    // 3.5 is absent.
    EXPECT_EQ(trackingGeometryTimes(manual), (Times{0, 10, 2, 4, 3}));

    // Smart scenes give their ends.
    const SmartPanel whole = test::panel({0, 0, 1, 1}, {0, 0, 1, 1});
    StackedLayout layout;
    layout.smart =
        SmartLayout::make({}, std::vector<SmartScene>{{QUuid::createUuid(), 0, 6, {whole}},
                                                      {QUuid::createUuid(), 6, 10, {whole}}});
    const VerticalReframe smart = VerticalReframe::stacked(0, 10, 1920, 1080, 1080, layout);
    // Both scenes report the 6 they share; this list keeps repeats.
    EXPECT_EQ(trackingGeometryTimes(smart), (Times{0, 10, 0, 6, 6, 10}));

    // Montage slices give their ends, then their own plans' times.
    VerticalReframe montage = test::trackingPlan(0, 0);
    VerticalReframe slicePlan = test::trackingPlan(0, 0);
    slicePlan.manualRanges = {manualRange(1, 2, {1.5}, 1.8)};
    montage.timelinePlans =
        CowVector<TimedVerticalReframe>{{0, 5, slicePlan}, {5, 10, std::nullopt}};
    // In order: the montage's 0 and 10, the first slice's 0 and 5, its plan's 0 and 10, that
    // plan's range 1 and 2 with the jump 1.5, then the second slice's 5 and 10. The inner plan's
    // times are not cut to the slice, so its 10 appears although the slice ends at 5.
    EXPECT_EQ(trackingGeometryTimes(montage), (Times{0, 10, 0, 5, 0, 10, 1, 2, 1.5, 5, 10}));
}

TEST(TrackingCheckTimes, IntervalEndsAndThePlayhead) {
    const TrackingCanvasState plain = test::canvas();
    // Equal canvases without plan or zooms have no changes, which leaves only the range's ends and
    // the playhead.
    const TrackingProjection identity = TrackingProjection::make(plain, plain);
    // The playhead at 7 is clamped to the last time inside [2, 5).
    EXPECT_EQ(projectionTimes(identity, 2, 5, 7), (Times{2, before(before(5)), before(5)}));
    // Inside, the playhead is tested on both sides.
    EXPECT_EQ(projectionTimes(identity, 2, 5, 3),
              (Times{2, before(3), 3, before(before(5)), before(5)}));
    // An empty range has no times, whatever the playhead.
    EXPECT_EQ(projectionTimes(identity, 5, 5, 3), Times{});
    // A playhead that is not a number adds nothing and must not spoil the sorting.
    EXPECT_EQ(projectionTimes(identity, 2, 5, std::numeric_limits<double>::quiet_NaN()),
              (Times{2, before(before(5)), before(5)}));
}

TEST(TrackingCheckTimes, ChangesOfBothCanvasesOnBothSides) {
    VerticalReframe plan = test::trackingPlan(0, 0);
    plan.manualRanges = {manualRange(2, 4, {3}, 3.5)};
    VideoAutoZoom zoom = test::wholeCanvasZoom();
    zoom.start = 6;
    zoom.end = 8;
    zoom.envelopeStart = 6.5;
    // The plan sits in the target and the zoom in the anchor, so the list is complete only if both
    // canvases are asked.
    const TrackingCanvasState target = test::canvas(plan);
    const TrackingCanvasState anchor = test::canvas(std::nullopt, {zoom});

    const Times direct = projectionTimes(TrackingProjection::make(anchor, target), 0, 10, 0);
    for (const double v : {2.0, 3.0, 4.0, 6.0, 6.5, 8.0}) {
        EXPECT_TRUE(holds(direct, v)) << v;
        EXPECT_TRUE(holds(direct, before(v))) << v;
    }
    // At a gliding key the picture moves on without a jump, so there are no two sides to compare.
    EXPECT_FALSE(holds(direct, 3.5));
    EXPECT_TRUE(std::is_sorted(direct.begin(), direct.end()));
    // In a sorted list equal values are neighbours, so finding no equal pair proves there are no
    // repeats.
    EXPECT_EQ(std::adjacent_find(direct.begin(), direct.end()), direct.end());

    // Display times 1…4 play anchor times 5.5…8.5: the zoom's anchor changes at 6, 6.5 and 8
    // show at 1.5, 2 and 3.5; the map's own ends at 1 and 4.
    const TrackingProjection recut =
        TrackingProjection::make(anchor, test::canvas(), std::nullopt, std::nullopt, false,
                                 CowVector<TrackingAnchorTimeMap>{{1, 4, 5.5}});
    // Display time 1 plays 5.5, so anchor times move back by 4.5: 6 becomes 1.5, 6.5 becomes 2 and
    // 8 becomes 3.5. The 0 stands alone because the range starts there.
    EXPECT_EQ(projectionTimes(recut, 0, 10, 0),
              (Times{0, before(1), 1, before(1.5), 1.5, before(2), 2, before(3.5), 3.5, before(4),
                     4, before(before(10)), before(10)}));
}

TEST(TrackingCheckTimes, RegionProjectionCheck) {
    const TrackingCanvasState whole = test::canvas();
    VideoAutoZoom half = test::wholeCanvasZoom();
    // The zoom shows the left half of the canvas, and only from 4 to 6.
    half.start = 4;
    half.end = 6;
    half.canvasViewport = SubjectBox{0, 0, 0.5, 1};
    const TrackingCanvasState zoomed = test::canvas(std::nullopt, {half});
    const TrackingProjection projection =
        TrackingReprojection::projection(whole, zoomed, {0.2, 0.5}, 1);

    VideoBlurRegion region;
    // From 0 to 3 the region is over before the zoom starts, so even a box across its edge passes.
    region.start = 0;
    region.end = 3;
    region.box = {0.4, 0.4, 0.2, 0.2}; // across the zoom's edge at x = 0.5
    EXPECT_TRUE(regionProjectionHolds(region, projection, 0));
    // From 4 s on the zoom places the box's halves differently.
    region.end = 5;
    EXPECT_FALSE(regionProjectionHolds(region, projection, 0));
    // This box spans 0.1 to 0.3, wholly inside the zoomed half, so it passes while the zoom runs.
    region.box = {0.1, 0.4, 0.2, 0.2};
    EXPECT_TRUE(regionProjectionHolds(region, projection, 0));

    // Time maps that leave a gap inside the range fail even where every check time maps.
    const TrackingProjection gap =
        TrackingReprojection::projection(whole, whole, {0.2, 0.5}, 1, std::nullopt, std::nullopt,
                                         CowVector<TrackingAnchorTimeMap>{{0, 2, 0}, {3, 5, 3}});
    // The region runs to 5 and the maps leave 2–3 open. Both canvases are the same and the box is
    // the one that just passed, so the gap alone causes the refusal.
    EXPECT_FALSE(regionProjectionHolds(region, gap, 0));
    TrackingProjection invalid = projection;
    // A width of 0 makes the target canvas invalid, and the check then answers no.
    invalid.target.sourceWidth = 0;
    EXPECT_FALSE(regionProjectionHolds(region, invalid, 0));
}

} // namespace
} // namespace morvane
