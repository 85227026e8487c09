/*
 * Checks how dragging a block of the two-part layout turns into numbers, and how the resulting
 * layouts are stored. StackedLayoutDrag::dragged computes a new layout from a starting one and a
 * pointer offset, without a model. The fixture tests pass such layouts to setStackedLayout and
 * look at the plan and the undo count. A drag is bracketed by beginStackedAdjustment and
 * endStackedAdjustment, which join its stores into one undo step.
 */
#include "reframe/VerticalEditingFixture.h"

#include "reframe/editing/StackedLayoutDrag.h"

namespace morvane {
namespace {

using test::montage;
using test::trackingPlan;

// The offset is divided by the block's size and added to the start. For the top block, (30, 10) on
// 100×50 gives 0.2 + 0.3 = 0.5 and 0.5 + 0.2 = 0.7. Inward is mirrored for the bottom block, so
// moving up by 10 raises it to 0.7 as well. Horizontal is limited to −1…1 and inward to 0…1.
TEST(StackedLayoutDrag, BlocksFollowThePointerWithinTheirLimitsAndKeepTheirZoom) {
    StackedLayout origin;
    origin.top = {0.2, 0.5, 1.5};
    origin.bottom = {-0.2, 0.5, 2};
    const QSizeF block(100, 50);
    const struct {
        bool isTop;
        QPointF translation;
        StackedPanel expected;
    } cases[]{
        {true, {30, 10}, {0.5, 0.7, 1.5}},  {true, {500, 500}, {1, 1, 1.5}},
        {true, {-500, -500}, {-1, 0, 1.5}}, {false, {-30, -10}, {-0.5, 0.7, 2}},
        {false, {0, 500}, {-0.2, 0, 2}},
    };
    for (const auto& each : cases) {
        const StackedLayout result =
            StackedLayoutDrag::dragged(origin, each.isTop, each.translation, block);
        const StackedPanel& panel = result.panel(each.isTop);
        EXPECT_NEAR(panel.horizontal, each.expected.horizontal, 1e-12);
        EXPECT_NEAR(panel.inward, each.expected.inward, 1e-12);
        EXPECT_EQ(panel.zoom, each.expected.zoom);
        EXPECT_EQ(result.panel(!each.isTop), origin.panel(!each.isTop)) << "the other block stays";
    }
}

class StackedLayoutEditing : public test::VerticalEditingTest {};

TEST_F(StackedLayoutEditing, AWholeDragIsOneUndoStepAndAnEqualLayoutRecordsNothing) {
    range(0, 4, 1);
    vertical().setVerticalLayoutMode(VerticalLayoutMode::stacked);
    const std::optional<VerticalReframe> before = plan();
    const std::size_t steps = model.undoCount();

    // Each move is computed from this copy with the total offset so far. Starting from the current
    // plan instead would add the earlier moves again.
    const StackedLayout origin = *vertical().editedStackedLayout();
    vertical().beginStackedAdjustment();
    EXPECT_EQ(model.activeInspectorKey.get(), InspectorSection::vertical);
    EXPECT_TRUE(model.activity()
                    .active(EditorActivity::Kind::gesture)
                    .contains(VerticalReframeEditing::stackedDragGesture));
    for (int x = 10; x <= 60; x += 10)
        vertical().setStackedLayout(
            StackedLayoutDrag::dragged(origin, true, QPointF(x, x / 2.0), QSizeF(200, 150)));
    vertical().endStackedAdjustment();
    // Six stores count as one step. The last one decides the result: x = 60 and y = 30 on a
    // 200×150 block give 0.3 and 0.2.
    EXPECT_EQ(model.undoCount(), steps + 1);
    EXPECT_NEAR(plan()->stackedLayout->top.horizontal, 0.3, 1e-12);
    EXPECT_NEAR(plan()->stackedLayout->top.inward, 0.2, 1e-12);
    expectUndoRoundTrip(before);

    vertical().setStackedLayout(*plan()->stackedLayout);
    EXPECT_EQ(model.undoCount(), steps + 1) << "an equal layout records nothing";

    StackedLayout tooClose = *plan()->stackedLayout;
    // The whole layout is refused, not limited to 3: the zoom stays at 1 and no step is recorded.
    tooClose.bottom.zoom = 3.5;
    vertical().setStackedLayout(tooClose);
    EXPECT_EQ(plan()->stackedLayout->bottom.zoom, 1) << "a zoom outside 1…3 is refused";
    EXPECT_EQ(model.undoCount(), steps + 1);

    model.storeSelectionAudioOnly(true);
    StackedLayout flipped = *plan()->stackedLayout;
    flipped.leftOnTop = false;
    vertical().setStackedLayout(flipped);
    EXPECT_TRUE(plan()->stackedLayout->leftOnTop) << "an audio-only selection takes no layout";
}

TEST_F(StackedLayoutEditing, InAMontagePlanOnlyThePieceChanges) {
    StackedLayout halves;
    halves.top.horizontal = 0.25;
    const VerticalReframe second = VerticalReframe::stacked(2, 4, 1920, 1080, 720, halves);
    // The playhead at 3 lies in the second piece, 2–4, so that piece is the one to be edited.
    const VerticalReframe whole = montage({{0, 2, trackingPlan(0, 2)}, {2, 4, second}});
    range(0, 4, 3);
    setPlan(whole);
    ASSERT_EQ(vertical().editedStackedLayout(), halves)
        << "the edits start from the piece's layout, not the montage plan's (which has none)";

    StackedLayout changed = *vertical().editedStackedLayout();
    changed.bottom.zoom = 2;
    vertical().setStackedLayout(changed);
    ASSERT_TRUE(plan()->timelinePlans);
    EXPECT_EQ((*plan()->timelinePlans)[1].plan->stackedLayout, changed);
    // The neighbouring piece stays equal, and the montage plan itself must not gain a stacked
    // layout.
    EXPECT_EQ((*plan()->timelinePlans)[0], (*whole.timelinePlans)[0]);
    EXPECT_FALSE(plan()->stackedLayout);
    expectUndoRoundTrip(whole);
}

} // namespace
} // namespace morvane
