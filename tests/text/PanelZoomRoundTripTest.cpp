#include "text/VideoTextOverlay.h"
#include "text/VideoTextTrackingKeys.h"

#include "tracking/CanvasTestSupport.h"
#include "tracking/PlanTestSupport.h"
#include "tracking/TrackingReprojection.h"
#include "tracking/TrackingReprojectionPlane.h"
#include "tracking/VideoAutoZoom.h"
#include "tracking/VideoBlurRegion.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace morvane {
namespace {

// A zoom of one panel over [start, end) with ramps of half a second and more.
VideoAutoZoom panelZoom(const SmartPanel& shown, double scale, double centerX, double centerY,
                        double start, double end) {
    VideoAutoZoom zoom;
    zoom.scope = VideoAutoZoomScope::panel;
    zoom.panelID = shown.id;
    zoom.viewport = shown.destination;
    zoom.scale = scale;
    zoom.centerX = centerX;
    zoom.centerY = centerY;
    zoom.start = start;
    zoom.end = end;
    zoom.rampIn = 0.6;
    zoom.rampOut = 0.8;
    return zoom;
}

// The 9:16 canvas of a smart layout of four panels, three of them zoomed by different factors
// at different times, and a whole-canvas zoom after them.
struct ZoomedLayout {
    std::vector<SmartPanel> panels{
        test::panel({0, 0, 0.5, 0.45}, {0, 0, 1, 0.3}),
        test::panel({0.5, 0, 0.25, 0.5}, {0, 0.3, 0.5, 0.35}),
        test::panel({0.75, 0.05, 0.25, 0.5}, {0.5, 0.3, 0.5, 0.35}),
        test::panel({0, 0.5, 1, 0.5}, {0, 0.65, 1, 0.35}),
    };
    TrackingCanvasState canvas;

    ZoomedLayout() {
        canvas = test::canvas(test::smartPlan(panels));
        VideoAutoZoom whole;
        whole.start = 7;
        whole.end = 9.5;
        whole.scale = 1.8;
        whole.centerX = 0.4;
        whole.centerY = 0.6;
        canvas.autoZooms = CowVector<VideoAutoZoom>{
            panelZoom(panels[0], 1.5, 0.3, 0.4, 1, 5),
            panelZoom(panels[1], 2.5, 0.5, 0.5, 2, 6),
            panelZoom(panels[2], 3.2, 0.7, 0.6, 1.5, 4),
            whole,
        };
    }
};

// Inside ramps, at full zoom, between zooms and outside every zoom.
const std::vector<double> times{0.5, 1.2, 1.8, 2.3, 3.1, 3.7, 4.6, 5.5, 6.4, 7.3, 8.2, 9.1};

QPointF inside(std::mt19937& random, const QRectF& rect, double margin) {
    std::uniform_real_distribution<double> x(rect.left() + margin * rect.width(),
                                             rect.right() - margin * rect.width());
    std::uniform_real_distribution<double> y(rect.top() + margin * rect.height(),
                                             rect.bottom() - margin * rect.height());
    return {x(random), y(random)};
}

// A track that stands at `centre` of the source for the whole range.
CowVector<ReframeSample> still(QPointF centre) {
    return CowVector<ReframeSample>{{0, centre.x(), centre.y(), true, std::nullopt},
                                    {10, centre.x(), centre.y(), true, std::nullopt}};
}

SubjectBox around(QPointF centre, double width, double height) {
    return {centre.x() - width / 2, centre.y() - height / 2, width, height};
}

void expectSame(const QPointF& actual, const QPointF& wanted, const std::string& where) {
    EXPECT_NEAR(actual.x(), wanted.x(), 1e-9) << where;
    EXPECT_NEAR(actual.y(), wanted.y(), 1e-9) << where;
}

// Whatever a record tracked inside a zoomed panel is placed at on the shown picture, drawing it
// again shows it there: the point or box carried back into the measuring canvas goes forward
// through the same zoom. The tracked objects lie anywhere in their panel's source, so that some
// are shown magnified out of their own panel while the wanted point lies inside it.
TEST(PanelZoomRoundTrip, EveryShownPlaceComesBackWhereItWasPut) {
    const ZoomedLayout layout;
    // The tracks are measured on the source without a plan or zooms.
    const TrackingCanvasState anchor = test::canvas();
    std::mt19937 random(7919);
    int checked = 0;
    for (const double t : times) {
        for (const TrackingReprojection::Plane& plane :
             TrackingReprojection::planes(layout.canvas, t)) {
            for (int object = 0; object < 6; ++object) {
                const QPointF tracked = inside(random, plane.sourceVisible, 0.08);
                const std::string where = "panel at " + std::to_string(plane.clip.top()) + ", t " +
                                          std::to_string(t) + ", object " + std::to_string(object);
                const TrackingProjection projection =
                    TrackingReprojection::projection(anchor, layout.canvas, tracked, t);
                ASSERT_EQ(projection.targetPanelID, plane.id) << where;

                VideoTextOverlay text;
                text.start = 0;
                text.end = 10;
                text.centerX = tracked.x();
                text.centerY = tracked.y();
                text.trackingBox = around(tracked, 0.05, 0.08);
                text.trackingSamples = still(tracked);
                text.trackingProjection = projection;

                VideoBlurRegion region{.start = 0, .end = 10, .box = around(tracked, 0.05, 0.08)};
                region.samples = still(tracked);
                region.trackingProjection = projection;

                for (int n = 0; n < 4; ++n) {
                    const QPointF wanted = inside(random, plane.clip, 0.15);
                    expectSame(text.positioned(wanted.x(), wanted.y(), t).center(t), wanted,
                               where + ", text");

                    const QRectF box(wanted - QPointF(0.04, 0.02), QSizeF(0.08, 0.04));
                    const SubjectBox shown = SubjectBox::fromRect(box);
                    const SubjectBox blurred = region.correcting(shown, t, 1e-6).boxAt(t);
                    expectSame(QPointF(blurred.x, blurred.y), box.topLeft(), where + ", blur");
                    expectSame(QPointF(blurred.x + blurred.width, blurred.y + blurred.height),
                               box.bottomRight(), where + ", blur");

                    // A media overlay's handles follow the zoom its centre lies under; one
                    // dropped at the point is centred where the zoom in force there takes it.
                    const QPointF centre =
                        TrackingReprojection::zoom(layout.canvas, t, plane.clip.center(), true)
                            .point(plane.clip.center());
                    const QPointF dropped =
                        TrackingReprojection::zoom(layout.canvas, t, centre, true).point(wanted);
                    expectSame(TrackingReprojection::zoom(layout.canvas, t, dropped).point(dropped),
                               wanted, where + ", media");

                    const std::optional<SubjectBox> keyed =
                        correctingTracking(text, shown, t).trackingROI(t);
                    ASSERT_TRUE(keyed) << where;
                    expectSame(QPointF(keyed->x, keyed->y), box.topLeft(), where + ", text key");
                    ++checked;
                }
            }
        }
    }
    EXPECT_GT(checked, 500);
}

} // namespace
} // namespace morvane
