/*
 * Checks how the timeline lane turns the zoom list into rows of bars and how a drag on a bar goes
 * back into the model. Zooms are stored in the model, the lane's registration supplies items,
 * packing and height, the row cache packs the items, and the lane draws the rows it is given. The
 * fixture plays the part of the panel in that loop, so a test must call refresh() after a change
 * to the model before it looks at bars or height. Expected sizes are worked out from the row
 * height, the strip place and a fixed extra of 3 points.
 */
#include "zoom/views/VideoAutoZoomTimelineLane.h"

#include "controls/EditorTheme.h"
#include "controls/EffectTimelineInterval.h"
#include "controls/PointerEvents.h"
#include "timeline/views/TimelineLaneRows.h"
#include "zoom/views/AutoZoomViewsFixture.h"

#include <memory>

namespace morvane {
namespace {

TEST(VideoAutoZoomTimelineLaneHeight, RowsOfTwentyEightPointsAndEightMoreUnderEachTrackedRow) {
    EXPECT_EQ(VideoAutoZoomTimelineLane::laneHeight(0, 0), 0);
    // One row is 28 + 3 = 31. The 3 points are added once per lane, not per row, and not at all
    // when there are no rows.
    EXPECT_EQ(VideoAutoZoomTimelineLane::laneHeight(1, 0), 31);
    // Two rows with one tracked: 2 * 28 + 8 + 3 = 67.
    EXPECT_EQ(VideoAutoZoomTimelineLane::laneHeight(2, 1), 67);
    EXPECT_EQ(VideoAutoZoomTimelineLane::laneHeight(3, 3), 3 * 36 + 3);
}

// The lane on the editor with the standard 3 s source, 300 points wide (100 points a second);
// the rows come from the panel's own cache, as the panel passes them.
class AutoZoomLane : public test::AutoZoomViewsFixture {
protected:
    void SetUp() override {
        AutoZoomViewsFixture::SetUp();
        if (HasFatalFailure())
            return;
        lane = std::make_unique<VideoAutoZoomTimelineLane>(model, zooms());
        lane->resize(300, 120);
        lane->show();
    }
    void arrange(std::vector<VideoAutoZoom> zoomList) {
        store(std::move(zoomList));
        refresh();
    }
    // Repeats one panel update: items are read from the model, packed, handed to the lane, and the
    // height is taken from those same rows. Keeping one cache across calls lets packing depend on
    // the previous rows.
    void refresh() {
        const TimelineLane registered = VideoAutoZoomTimelineLane::registration(model, zooms());
        // Tells the cache whether the lane's own gesture is in progress, so an update during a
        // drag can be told from an ordinary one.
        const bool adjusting =
            model.activity().active(EditorActivity::Kind::gesture).contains(registered.gesture);
        lane->setRows(rowCache.update(registered.items(model), registered.packing, adjusting));
        height = registered.height(model, rowCache.rows());
    }

    std::unique_ptr<VideoAutoZoomTimelineLane> lane;
    TimelineLaneRows rowCache;
    double height = 0;
};

TEST_F(AutoZoomLane, BarsAreTitledByTheirPlaceInTheWholeList) {
    arrange({});
    EXPECT_EQ(height, 0);
    EXPECT_EQ(VideoAutoZoomTimelineLane::registration(model, zooms()).order, 2);

    VideoAutoZoom first = zoom(0, 1);
    VideoAutoZoom second = zoom(0.5, 1.5);
    second.enabled = false;
    VideoAutoZoom third = zoom(1.5, 2.5);
    arrange({first, second, third});
    // The second zoom (0.5 to 1.5) overlaps the first (0 to 1) and opens a new row; the third
    // starts at 1.5, after the first has ended, and goes back into the first row.
    ASSERT_EQ(rowCache.rows(), (TimelineLane::Rows{{first.id, third.id}, {second.id}}));
    EXPECT_EQ(height, 2 * 28 + 3);
    ASSERT_TRUE(lane->bar(third.id));
    EXPECT_EQ(lane->bar(third.id)->parentWidget(), lane->rowWidgets()[0]);
    const EffectTimelineInterval::Parameters& bar = lane->bar(third.id)->parameters();
    // The number is the place in the stored list, 3, although this bar is second in its row.
    EXPECT_EQ(bar.title, QStringLiteral("Приближение 3"));
    EXPECT_EQ(bar.icon, QStringLiteral("plus.magnifyingglass"));
    EXPECT_DOUBLE_EQ(bar.start, 1.5);
    EXPECT_DOUBLE_EQ(bar.end, 2.5);
    EXPECT_DOUBLE_EQ(bar.width, 300);
    EXPECT_EQ(bar.color, EditorTheme::manualAccent());
    EXPECT_DOUBLE_EQ(bar.minimumDuration, model.frameDuration());
    EXPECT_FALSE(lane->bar(second.id)->parameters().enabled);
    EXPECT_EQ(lane->rowWidgets()[1]->accessibleName(), QStringLiteral("Дорожка приближения 2"));
    EXPECT_EQ(lane->accessibleName(), QStringLiteral("Дорожки автоматического приближения"));
    EXPECT_FALSE(lane->reviewStrip(0)->isVisibleTo(lane.get()));

    // The selected bar lies above the others of its row.
    zooms().selectAutoZoom(first.id);
    refresh();
    QWidget* row = lane->rowWidgets()[0];
    // Qt paints later siblings over earlier ones, so the last child of the row is the one on top.
    EXPECT_EQ(row->children().indexOf(lane->bar(first.id)), row->children().size() - 1);
    EXPECT_TRUE(lane->bar(first.id)->parameters().selected);

    // A row naming a zoom no longer in the list draws the others.
    lane->setRows({{QUuid::createUuid(), third.id}, {second.id}});
    EXPECT_TRUE(lane->bar(third.id));
    EXPECT_TRUE(lane->bar(second.id));
    EXPECT_FALSE(lane->bar(first.id));
}

TEST_F(AutoZoomLane, ATrackedZoomReadsSlezhenieAndItsRowGetsTheStripPlace) {
    const VideoAutoZoom plain = zoom(0, 1);
    const VideoAutoZoom overlapping = zoom(0.5, 1.5);
    const VideoAutoZoom tracked = trackedZoom(1.6, 2.6);
    // A copy keeps its id, so the overlapping zoom is stored once, in disabled form; it still
    // needs a row of its own.
    VideoAutoZoom disabled = overlapping;
    disabled.enabled = false;
    arrange({plain, disabled, tracked});
    ASSERT_EQ(rowCache.rows(), (TimelineLane::Rows{{plain.id, tracked.id}, {disabled.id}}));
    EXPECT_EQ(height, 67);
    EXPECT_EQ(lane->bar(tracked.id)->parameters().title, QStringLiteral("Слежение 3"));
    ASSERT_TRUE(lane->reviewStrip(0));
    EXPECT_TRUE(lane->reviewStrip(0)->isVisibleTo(lane.get()));
    // The strip begins where the 28-point bar row ends and fills 4 of the 8 points reserved
    // beneath it.
    EXPECT_EQ(lane->reviewStrip(0)->geometry(), QRect(0, 28, 300, 4));
    EXPECT_FALSE(lane->reviewStrip(1)->isVisibleTo(lane.get()));
    // The next row starts under the strip.
    EXPECT_EQ(lane->rowWidgets()[1]->geometry().top(), 36);
}

TEST_F(AutoZoomLane, DraggingABarsEndIsOneUndoStep) {
    const VideoAutoZoom z = zoom(0.5, 1.5);
    arrange({z});
    // This pointer is used through the whole drag while refresh() runs after each move, so the
    // lane has to keep the same bar widget for a zoom when its rows are set again.
    EffectTimelineInterval* bar = lane->bar(z.id);
    ASSERT_TRUE(bar);
    const std::size_t steps = model.undoCount();
    const QPointF grip = bar->gripRect(1).center();
    test::press(*bar, grip);
    // Ten moves of 5 points make 50 points, or 0.5 s at 100 points a second, which takes the end
    // from 1.5 to 2.0.
    for (int dx = 5; dx <= 50; dx += 5) {
        test::move(*bar, grip + QPointF(dx, 0));
        refresh();
    }
    test::release(*bar, grip + QPointF(50, 0));
    refresh();
    // The model changes during the moves, yet the count taken before the press grows by one only.
    EXPECT_EQ(model.undoCount(), steps + 1);
    EXPECT_NEAR(stored(z.id).end, 2.0, 0.02);
    EXPECT_DOUBLE_EQ(stored(z.id).start, 0.5);
    EXPECT_EQ(zooms().selectedAutoZoomID(), z.id);
}

} // namespace
} // namespace morvane
