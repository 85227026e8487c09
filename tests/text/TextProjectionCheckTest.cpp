#include "text/TextProjectionCheck.h"

#include "../tracking/CanvasTestSupport.h"
#include "text/VideoTextOverlay.h"
#include "tracking/TrackingReprojection.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

TEST(TextProjectionCheck, EveryCheckTimeNeedsRegionBoxClipAndCentre) {
    const TrackingCanvasState whole = test::canvas();
    VideoAutoZoom half = test::wholeCanvasZoom();
    half.start = 4;
    half.end = 6;
    half.canvasViewport = SubjectBox{0, 0, 0.5, 1};
    const TrackingProjection projection =
        TrackingReprojection::projection(whole, test::canvas(std::nullopt, {half}), {0.2, 0.5}, 1);

    VideoTextOverlay text;
    text.start = 0;
    text.end = 8;
    text.trackingBox = SubjectBox{0.1, 0.4, 0.2, 0.2};
    text.trackingSamples = CowVector<ReframeSample>{{0, 0.2, 0.5, true, std::nullopt},
                                                    {8, 0.25, 0.5, true, std::nullopt}};
    EXPECT_TRUE(textProjectionHolds(text, projection, 2));
    // Judged through the projection given, not the one it holds.
    VideoTextOverlay stale = text;
    stale.trackingProjection =
        TrackingReprojection::projection(whole, whole, {0.2, 0.5}, 1, std::nullopt, std::nullopt,
                                         CowVector<TrackingAnchorTimeMap>{{0, 1, 0}});
    EXPECT_TRUE(textProjectionHolds(stale, projection, 2));
    EXPECT_FALSE(textProjectionHolds(text, *stale.trackingProjection, 2));

    // A key moves the object across the zoom's edge from 5 s on: its box no longer places while
    // the zoom is in (the check times hold the text's end, 5.5 s, but not the key's time).
    TextTrackingKey key;
    key.time = 5;
    key.automaticCenter = text.trackingAutomaticCenter(5);
    key.box = {0.4, 0.4, 0.2, 0.2};
    key.incomingBox = key.box;
    VideoTextOverlay keyed = text;
    keyed.end = 5.5;
    keyed.trackingKeys = {key};
    EXPECT_FALSE(textProjectionHolds(keyed, projection, 2));
    keyed.end = 4;
    EXPECT_TRUE(textProjectionHolds(keyed, projection, 2));

    // An untracked text has no region to carry.
    VideoTextOverlay untracked = text;
    untracked.trackingBox.reset();
    untracked.trackingSamples.reset();
    EXPECT_FALSE(textProjectionHolds(untracked, projection, 2));
}

} // namespace
} // namespace morvane
