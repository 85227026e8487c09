/*
 * Drives manual reframing as a user would: setting the boundaries A and B, adding a range, then
 * dragging, adding and removing keys at the playhead. The calls go through the vertical
 * controller, and the results are read back from the plan, the selection and the undo count.
 * Adding a range selects it and turns on manual editing, which the key edits after it build on.
 * Refused or empty edits must leave the undo count alone.
 */
#include "reframe/VerticalEditingFixture.h"

#include <cmath>

namespace morvane {
namespace {

using test::montage;
using test::trackingPlan;

class ManualReframeEditing : public test::VerticalEditingTest {
protected:
    // A tracking plan over 0…4 with the range IN–OUT of the whole source.
    void SetUp() override {
        VerticalEditingTest::SetUp();
        range(0, 4, 0);
        setPlan(trackingPlan(0, 4));
    }

    // Sets both boundaries before asking, so a case does not depend on the draft of the one
    // before. This holds only for times inside IN–OUT, because a boundary outside is ignored and
    // the earlier value stays.
    bool draftAllows(double a, double b) {
        vertical().setManualBoundary(a, true);
        vertical().setManualBoundary(b, false);
        return vertical().canAddManualRange();
    }

    // Adds the range a…b and answers it.
    ManualReframeRange add(double a, double b) {
        // Adding selects the new range, so the selected range afterwards is the one just added.
        EXPECT_TRUE(draftAllows(a, b)) << a << "…" << b;
        vertical().addManualRange();
        return *vertical().selectedManualRange();
    }
};

TEST_F(ManualReframeEditing, ARangeNeedsOneFrameInsideTheScopeAndMayOnlyTouchOthers) {
    add(1, 2);
    // The cases only set drafts and add nothing, so 1–2 stays the only range they can collide
    // with. Sharing a boundary is no overlap, and a length of exactly one frame is enough.
    const double frame = model.frameDuration();
    const struct {
        const char* name;
        double a;
        double b;
        bool allowed;
    } cases[]{
        {"A after B", 3, 2.5, false},
        {"shorter than one frame", 3, 3 + frame * 0.99, false},
        {"exactly one frame", 0, frame, true},
        {"overlapping the end of a range", 1.5, 2.5, false},
        {"overlapping the start of a range", 0.5, 1.5, false},
        {"inside a range", 1.2, 1.4, false},
        {"touching a range's end", 2, 3, true},
        {"touching a range's start", 0, 1, true},
    };
    for (const auto& each : cases)
        EXPECT_EQ(draftAllows(each.a, each.b), each.allowed) << each.name;

    // The 1 expected next is the end left by the table's last row, 0–1.
    vertical().setManualBoundary(4.5, false);
    EXPECT_EQ(vertical().manualDraftEnd.get(), 1) << "a boundary outside IN–OUT is ignored";
    vertical().setManualBoundary(4, false);
    EXPECT_EQ(vertical().manualDraftEnd.get(), 4) << "OUT itself is accepted";
    EXPECT_EQ(model.currentTime.get(), 4);
}

TEST_F(ManualReframeEditing, ARangeCannotRunPastItsPiece) {
    // The two pieces meet at 2. A range from 1 to 3 would cross that seam, while 1 to 2 ends on
    // it.
    setPlan(montage({{0, 2, trackingPlan(0, 2)}, {2, 4, trackingPlan(2, 4)}}));
    EXPECT_FALSE(draftAllows(1, 3));
    EXPECT_TRUE(draftAllows(1, 2));
}

TEST_F(ManualReframeEditing, ANewRangeStartsWithTheCropShownAtA) {
    // Taken before the range exists: its first key must copy the centre shown at A, or the picture
    // would jump as soon as the range is added.
    const QRectF shown = plan()->cropRect(1.5);
    const std::size_t steps = model.undoCount();
    const ManualReframeRange added = add(1.5, 3);
    EXPECT_EQ(model.undoCount(), steps + 1);
    ASSERT_EQ(added.keys.size(), 1u);
    EXPECT_EQ(added.keys[0].time, 1.5);
    const QRectF after = plan()->cropRect(1.5);
    EXPECT_NEAR(after.x(), shown.x(), 1e-9);
    EXPECT_NEAR(after.y(), shown.y(), 1e-9);
    EXPECT_TRUE(vertical().isEditingManualReframe.get());
    // Adding uses up the draft and leaves the playhead at A, on the new key.
    EXPECT_FALSE(vertical().manualDraftStart->has_value());
    EXPECT_EQ(model.currentTime.get(), 1.5);
    expectUndoRoundTrip(trackingPlan(0, 4));
}

TEST_F(ManualReframeEditing, ADragWritesOneKeyAtItsStartAsOneUndoStep) {
    add(1, 3);
    model.transport().seek(2);
    const std::optional<VerticalReframe> before = plan();
    const std::size_t steps = model.undoCount();
    // The drag fixes its time when it begins. The seek to 2.5 in the middle must not split it into
    // two keys, and both moves together make one undo step.
    vertical().beginManualCropDrag();
    ASSERT_EQ(vertical().manualDragTime(), 2);
    vertical().setManualCrop(0.2, 0.5);
    model.transport().seek(2.5);
    vertical().setManualCrop(0.95, 0.1);
    vertical().endManualCropDrag();
    EXPECT_EQ(model.undoCount(), steps + 1);

    const ManualReframeRange range = *vertical().selectedManualRange();
    ASSERT_EQ(range.keys.size(), 2u) << "every move of the drag wrote the key at 2 s";
    EXPECT_EQ(range.keys[1].time, 2);
    // A 594 × 1056 window on 1920 × 1080 keeps its centre within these bounds.
    EXPECT_DOUBLE_EQ(range.keys[1].centerX, 0.8453125);
    EXPECT_NEAR(range.keys[1].centerY, 528.0 / 1080, 1e-12);
    // Outside a drag a write is an undo step of its own. It is the second since the saved plan, so
    // two undos bring that plan back.
    vertical().setManualCrop(-3, 0.5);
    EXPECT_DOUBLE_EQ(vertical().selectedManualRange()->keys.back().centerX, 0.1546875);
    vertical().setManualCrop(std::nan(""), 0.5);
    EXPECT_EQ(model.undoCount(), steps + 2) << "a centre that is not a number is refused";

    model.undo();
    model.undo();
    EXPECT_EQ(plan(), before);
}

TEST_F(ManualReframeEditing, KeysNearTheSameFrameAreOneKeyAndTheLastKeyStays) {
    const ManualReframeRange added = add(1, 3);
    vertical().setManualCrop(0.3, 0.5);
    // The playhead is 0.00005 s past the key at 1, far less than a frame, so the write changes
    // that key and adds none.
    model.transport().seek(1 + 0.00005);
    vertical().setManualCrop(0.4, 0.5);
    EXPECT_EQ(vertical().selectedManualRange()->keys.size(), 1u);
    model.transport().seek(2);
    vertical().addManualKeyAtCursor();
    ASSERT_EQ(vertical().selectedManualRange()->keys.size(), 2u);
    EXPECT_TRUE(vertical().currentManualKey());

    const ManualReframeKey second = vertical().selectedManualRange()->keys[1];
    vertical().removeManualKey(second.id);
    const CowVector<ManualReframeKey> keys = vertical().selectedManualRange()->keys;
    ASSERT_EQ(keys.size(), 1u);
    // The controller refuses to remove a range's last key and records no step. To get rid of it
    // the whole range has to be removed.
    const std::size_t steps = model.undoCount();
    vertical().removeManualKey(keys[0].id);
    EXPECT_EQ(vertical().selectedManualRange()->keys.size(), 1u) << "the last key stays";
    EXPECT_EQ(model.undoCount(), steps);
    EXPECT_EQ(added.id, vertical().selectedManualRange()->id);
}

TEST_F(ManualReframeEditing, TogglingJumpClearsTheIncomingCentreAndAnEqualValueRecordsNothing) {
    const ManualReframeRange added = add(1, 3);
    VerticalReframe withIncoming = *plan();
    // This reference points into the local copy, not into the model's plan, so the key's id can
    // still be read from it after the plan is set.
    ManualReframeRange& range = withIncoming.manualRanges[0];
    range.keys.push_back(
        ManualReframeKey{QUuid::createUuid(), 2, 0.5, 0.5, false, ReframeSample::Center{0.6, 0.5}});
    setPlan(withIncoming);
    model.transport().seek(2);
    const QUuid id = range.keys[1].id;
    const std::size_t steps = model.undoCount();
    // The key already has no jump, so setting the same value must not record a step.
    vertical().setManualKeyJump(id, false);
    EXPECT_EQ(model.undoCount(), steps);
    vertical().setManualKeyJump(id, true);
    const ManualReframeKey key = vertical().selectedManualRange()->keys[1];
    EXPECT_TRUE(key.jump);
    EXPECT_FALSE(key.incomingCenter);
    EXPECT_EQ(model.undoCount(), steps + 1);
    EXPECT_EQ(added.id, vertical().selectedManualRangeID());
}

TEST_F(ManualReframeEditing, RemovingTheSelectedRangeEndsEditingAndSelectingMovesToIn) {
    const ManualReframeRange first = add(0, 1);
    const ManualReframeRange second = add(2, 3);
    // The second range is the selected one, so removing the first leaves selection and editing as
    // they were.
    vertical().removeManualRange(first.id);
    EXPECT_EQ(vertical().selectedManualRangeID(), second.id) << "another range keeps the selection";
    EXPECT_TRUE(vertical().isEditingManualReframe.get());
    model.transport().seek(2.5);
    vertical().removeManualRange(second.id);
    EXPECT_FALSE(vertical().selectedManualRangeID());
    EXPECT_FALSE(vertical().isEditingManualReframe.get());
    EXPECT_TRUE(plan()->manualRanges.empty());

    const ManualReframeRange third = add(0.5, 2);
    // Another section is opened first, so the check below shows that selecting a range brings the
    // vertical section back.
    model.showInspectorSection(InspectorSection::file);
    // IN moves to 1, inside the range 0.5–2, so the playhead has to go to the later of the two
    // starts.
    model.storeInPoint(1);
    vertical().selectManualRange(third.id);
    EXPECT_EQ(model.currentTime.get(), 1) << "a range that starts before IN opens at IN";
    EXPECT_EQ(model.activeInspectorKey.get(), InspectorSection::vertical);
    EXPECT_TRUE(vertical().isEditingManualReframe.get());
    EXPECT_TRUE(model.checkInvariants().isEmpty());
}

TEST_F(ManualReframeEditing, ChangingTheModeEndsManualEditing) {
    add(1, 2);
    vertical().setVerticalLayoutMode(VerticalLayoutMode::stacked);
    EXPECT_FALSE(vertical().selectedManualRangeID());
    EXPECT_FALSE(vertical().isEditingManualReframe.get());
    // Time 1 lies inside IN–OUT, so it is the stacked layout that turns the boundary away.
    vertical().setManualBoundary(1, true);
    EXPECT_FALSE(vertical().manualDraftStart->has_value()) << "no A–B in the halves";
}

} // namespace
} // namespace morvane
