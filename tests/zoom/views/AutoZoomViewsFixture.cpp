/*
 * Builds the two fixture values that need more than plain fields: a stacked vertical layout stored
 * in the selection, and a zoom carrying a valid tracked path.
 */
#include "AutoZoomViewsFixture.h"

#include "reframe/VerticalReframe.h"

namespace morvane::test {

void AutoZoomViewsFixture::storeTwoHalves() {
    model.storeSelectionValue(FeatureTable::entry<VerticalReframe>(),
                              VerticalReframe::stacked(0, model.outPoint, 320, 240, 720));
}

VideoAutoZoom AutoZoomViewsFixture::trackedZoom(double start, double end) {
    VideoAutoZoom z = zoom(start, end);
    VideoAutoZoomTracking tracking;
    tracking.region.start = start;
    tracking.region.end = end;
    tracking.region.box = {0.4, 0.4, 0.2, 0.2};
    // The last sample lies 0.1 s before the end, so the samples are in time order only for a zoom
    // longer than 0.1 s.
    tracking.region.samples = CowVector<ReframeSample>{{start, 0.5, 0.5, true, std::nullopt},
                                                       {end - 0.1, 0.6, 0.5, true, std::nullopt}};
    const std::optional<TrackingCanvasState> canvas = zooms().preZoomTrackingCanvas(std::nullopt);
    EXPECT_TRUE(canvas);
    if (canvas)
        tracking.region.trackingProjection = TrackingProjection::make(*canvas, *canvas);
    z.tracking = tracking;
    EXPECT_TRUE(z.isValid());
    return z;
}

} // namespace morvane::test
