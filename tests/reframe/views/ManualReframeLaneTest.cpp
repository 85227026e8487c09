#include "reframe/VerticalEditingFixture.h"

#include "reframe/ReframeComponentsOf.h"
#include "reframe/views/ManualReframeLane.h"
#include "support/Gallery.h"
#include "timeline/views/MainStripView.h"
#include "timeline/views/TimelineGeometry.h"
#include "timeline/views/TimelinePanel.h"

#include <QScrollArea>

namespace morvane {
namespace {

using test::trackingPlan;

// A 400-point lane over the 4 s source: 100 points a second.
class ManualReframeLaneView : public test::VerticalEditingTest {
protected:
    void SetUp() override {
        VerticalEditingTest::SetUp();
        range(0, 4, 0);
        lane.resize(400, 24);
    }

    // A range start…end with keys at the given times (the first key at its start).
    static ManualReframeRange manualRange(double start, double end,
                                          std::initializer_list<double> keys) {
        ManualReframeRange range;
        range.start = start;
        range.end = end;
        std::vector<ManualReframeKey> list;
        for (const double time : keys) {
            ManualReframeKey key;
            key.time = time;
            key.centerX = 0.5;
            key.centerY = 0.5;
            list.push_back(key);
        }
        range.keys = CowVector<ManualReframeKey>(std::move(list));
        return range;
    }

    void ranges(std::vector<ManualReframeRange> list) {
        VerticalReframe withRanges = trackingPlan(0, 4);
        withRanges.manualRanges = std::move(list);
        setPlan(withRanges);
    }

    ManualReframeLane lane{model, test::reframeComponentsOf(model)};
};

TEST_F(ManualReframeLaneView, AClickSelectsTheFirstRangeUnderItAndSnapsToANearKey) {
    // 1–2 with keys at 1, 1.3 and 1.5; 1.8–3 overlaps the first's end; 3–3.5 without a key
    // near its end.
    ranges(
        {manualRange(1, 2, {1, 1.3, 1.5}), manualRange(1.8, 3, {1.8}), manualRange(3, 3.5, {3})});
    const std::vector<ManualReframeRange> list = plan()->manualRanges;
    const struct {
        double x;
        std::optional<std::size_t> range;
        double time;
    } cases[] = {
        // At a range's start it hits; at its end it misses (the next range starts there).
        {100, 0, 1},
        {350, std::nullopt, 3.5},
        // Halfway between the keys at 1.3 and 1.5 the earlier wins.
        {140, 0, 1.3},
        // 11 points from a key snaps, 12 does not.
        {161, 0, 1.5},
        {162, 0, 1.62},
        // Two ranges overlap at 1.9: the first in the plan's order.
        {190, 0, 1.9},
        {300, 2, 3},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.x);
        lane.click(each.x);
        settle();
        if (each.range) {
            EXPECT_EQ(vertical().selectedManualRangeID(), list[*each.range].id);
        }
        EXPECT_NEAR(model.currentTime, each.time, 1e-6);
    }
}

TEST_F(ManualReframeLaneView, TheLaneShowsForRangesOrAPendingPoint) {
    EXPECT_FALSE(ManualReframeLane::isShown(model, vertical()));
    setPlan(trackingPlan(0, 4));
    EXPECT_FALSE(ManualReframeLane::isShown(model, vertical()));
    model.transport().seek(1);
    settle();
    vertical().setManualBoundary(1, true);
    EXPECT_TRUE(ManualReframeLane::isShown(model, vertical()));
    model.storeSelectionAudioOnly(true);
    EXPECT_FALSE(ManualReframeLane::isShown(model, vertical()));
}

TEST_F(ManualReframeLaneView, ThePanelLowersTheStripUnderTheLane) {
    TimelinePanel panel(model, model.componentRegistry().get<InsertionMenuEditing>(),
                        model.componentRegistry().get<BaseMediaImportEditing>());
    auto* shown = new ManualReframeLane(model, test::reframeComponentsOf(model));
    panel.setManualLane(shown, [this] { return ManualReframeLane::isShown(model, vertical()); });
    panel.resize(900, 300);
    panel.show();
    settle();
    QCoreApplication::processEvents();
    const int plain = panel.scrollArea().height();
    EXPECT_FALSE(shown->isVisibleTo(&panel));
    EXPECT_EQ(panel.strip().y(), int(TimelineGeometry::trackTop(false)));

    ranges({manualRange(1, 2, {1, 1.5}), manualRange(2.5, 3.9, {2.5})});
    vertical().selectManualRange(plan()->manualRanges[0].id);
    settle();
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown->isVisibleTo(&panel));
    EXPECT_EQ(panel.strip().y(), 61);
    EXPECT_EQ(shown->y(), 30);
    EXPECT_EQ(shown->height(), 24);
    EXPECT_EQ(panel.scrollArea().height(), plain + 31);
    test::saveToGallery(panel, QStringLiteral("timeline-manual-lane"));
}

} // namespace
} // namespace morvane
