/*
 * Checks the scene buttons laid over the timeline's main strip: where they sit, which points take
 * the pointer and when one counts as active. Positions come from scene times scaled to the strip's
 * width; a click goes the other way, opening the vertical inspector section with the playhead at
 * the scene's start. Changes to the model need a refresh() before the lane is read.
 */
#include "reframe/VerticalEditingFixture.h"

#include "reframe/ReframeComponentsOf.h"
#include "reframe/editing/SmartLayoutEditing.h"
#include "reframe/views/SmartSceneLane.h"
#include "support/Gallery.h"
#include "timeline/views/MainStripView.h"
#include "timeline/views/TimelineLabelGeometry.h"
#include "timeline/views/TimelinePanel.h"

#include <QPushButton>

namespace morvane {
namespace {

// The scene lane in the timeline panel's main strip, over a smart layout cut into scenes at
// 1 s and 3.5 s of the 4 s source.
class SmartSceneLaneView : public test::VerticalEditingTest {
protected:
    void SetUp() override {
        VerticalEditingTest::SetUp();
        range(0, 4, 1);
        vertical().setVerticalLayoutMode(VerticalLayoutMode::smart);
        for (const double at : {1.0, 3.5}) {
            // The split happens at the playhead, so each seek must have settled before it. The two
            // cuts give the scenes 0 to 1, 1 to 3.5 and 3.5 to 4.
            model.transport().seek(at);
            settle();
            model.componentRegistry().get<SmartLayoutEditing>().splitSmartSceneAtCursor();
        }
        // The tests index up to the third button, so a failed split has to stop them here.
        ASSERT_EQ(vertical().smartScenes().size(), 3U);
        lane = new SmartSceneLane(model, test::reframeComponentsOf(model));
        // The lane was created without a parent and is handed over here; the fixture keeps a plain
        // pointer and does not delete it.
        panel.setSceneLane(lane);
        panel.resize(900, 300);
        panel.show();
        refresh();
    }

    void refresh() {
        settle();
        QCoreApplication::processEvents();
    }

    // Returns one flag per button, so a single comparison also proves that no other scene is
    // marked.
    std::vector<bool> active() const {
        std::vector<bool> list;
        for (const SmartSceneLane::SceneButton& each : lane->buttons())
            list.push_back(each.isActive);
        return list;
    }

    TimelinePanel panel{model, model.componentRegistry().get<InsertionMenuEditing>(),
                        model.componentRegistry().get<BaseMediaImportEditing>()};
    SmartSceneLane* lane = nullptr;
};

TEST_F(SmartSceneLaneView, ButtonsSitAtTheirScenesAndOnlyTheyTakeClicks) {
    const std::vector<SmartScene> scenes = vertical().smartScenes();
    const double w = panel.strip().width();
    ASSERT_GT(w, 400);
    ASSERT_EQ(lane->buttons().size(), 3U);
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        SCOPED_TRACE(i);
        const QPushButton& button = *lane->buttons()[i].button;
        // With a strip 800 wide, the second scene starts at 800 × 1 / 4 = 200 and ends at 700.
        // Taking off one pixel as a gap before the next button leaves 499 for the label.
        const double x = w * scenes[i].start / model.duration();
        const double available = w * scenes[i].end / model.duration() - x - 1;
        EXPECT_EQ(button.x(), int(std::floor(x)));
        EXPECT_EQ(button.y(), 24);
        EXPECT_EQ(button.height(), 18);
        EXPECT_NEAR(button.width(),
                    TimelineLabelGeometry::width(button.text(), std::nullopt, available), 1);
        EXPECT_EQ(button.text(), QStringLiteral("Сцена %1").arg(i + 1));
    }
    EXPECT_EQ(lane->buttons()[1].button->accessibleName(),
              QStringLiteral("Сцена 2: 00:00:01.000 — 00:00:03.500"));
    // Above and beside the buttons the strip's own layers get the pointer.
    const QPoint belowSecond = lane->buttons()[1].button->geometry().center() + QPoint(0, 20);
    // The button's centre is at 24 + 9 = 33, so this point is at 53, below its lower edge at 42.
    // The lane must not turn up there, or it would take clicks meant for the strip.
    EXPECT_NE(panel.strip().childAt(belowSecond), lane);
    EXPECT_NE(panel.strip().childAt(QPoint(int(w / 2), 5)), lane);
    EXPECT_EQ(panel.strip().childAt(lane->buttons()[1].button->geometry().center()),
              lane->buttons()[1].button);
    test::saveToGallery(panel, QStringLiteral("timeline-scene-lane"));
}

TEST_F(SmartSceneLaneView, AButtonOpensItsSceneWhichStaysActiveOnlyWhileTheSectionIsOpen) {
    model.showInspectorSection(InspectorSection::segments);
    refresh();
    // The playhead still stands at 3.5 from the last split, inside the third scene, yet nothing is
    // marked because another section is open.
    EXPECT_EQ(active(), std::vector<bool>({false, false, false}));

    lane->buttons()[2].button->click();
    refresh();
    EXPECT_EQ(model.activeInspectorKey.get(), InspectorSection::vertical);
    EXPECT_NEAR(model.currentTime, 3.5, 1e-6);
    EXPECT_EQ(active(), std::vector<bool>({false, false, true}));

    // The ID belongs to no real item: having a timeline selection is enough to take the mark away.
    model.setSelectedTimelineID(QUuid::createUuid(), TimelineSelection::Kind::base);
    refresh();
    EXPECT_EQ(active(), std::vector<bool>({false, false, false}));
    // The mark returns without another click, so it follows from the current state and is not
    // remembered from the button.
    model.clearTimelineSelection();
    refresh();
    EXPECT_EQ(active(), std::vector<bool>({false, false, true}));
    model.showInspectorSection(InspectorSection::exportSection);
    refresh();
    EXPECT_EQ(active(), std::vector<bool>({false, false, false}));
}

} // namespace
} // namespace morvane
