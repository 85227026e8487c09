/*
 * Switches the vertical layout mode, changes the output width or removes the plan, then compares
 * the stored plan and the undo count with what they were. The fixture tests share one model: they
 * select a range, often store a starting plan, act through vertical() and read the result back
 * through plan(). Baseline undo counts are read after the setup, so the steps checked belong to
 * the action under test. The last two tests need no model: they hand plain plans to
 * VerticalPlanEdits::replacingVerticalTrackingChild and look at the plan it returns, or at the
 * empty result of a refusal.
 */
#include "reframe/VerticalEditingFixture.h"

#include "reframe/editing/VerticalPlanEdits.h"

namespace morvane {
namespace {

using test::montage;
using test::trackingPlan;
using Mode = VerticalLayoutMode;

class VerticalLayoutModes : public test::VerticalEditingTest {
protected:
    // A tracking plan with a manual range and its key.
    static VerticalReframe keyedPlan() {
        // The manual range 1 to 2 lies inside the plan's 0 to 4 and its key sits on the range's
        // start. The key gets a fresh random id at each call, so a test has to keep one copy for
        // its comparisons instead of calling keyedPlan() again.
        VerticalReframe keyed = trackingPlan(0, 4);
        ManualReframeRange range;
        range.start = 1;
        range.end = 2;
        range.keys = {ManualReframeKey{QUuid::createUuid(), 1, 0.4, 0.5, false, std::nullopt}};
        keyed.manualRanges = {range};
        return keyed;
    }
};

TEST_F(VerticalLayoutModes, TrackingToHalvesAndBackKeepsTheTrackedCrop) {
    range(0, 4, 1);
    const VerticalReframe keyed = keyedPlan();
    setPlan(keyed);
    // Read after setPlan, so that whatever storing the plan adds to the undo history stays out of
    // the sums below.
    const std::size_t steps = model.undoCount();

    // Halves laid over a tracked plan keep its samples and set hasTrackingBase. That base is what
    // the way back to tracking relies on: without it the plan would be dropped, as the next test
    // shows.
    vertical().setVerticalLayoutMode(Mode::stacked);
    ASSERT_TRUE(plan() && plan()->stackedLayout);
    EXPECT_TRUE(plan()->stackedLayout->hasTrackingBase);
    EXPECT_EQ(plan()->samples, keyed.samples);
    EXPECT_EQ(vertical().verticalLayoutMode(), Mode::stacked);
    EXPECT_EQ(model.undoCount(), steps + 1);
    // The round trip has to end with the halves in force again: the next mode change is expected
    // to bring the count to steps + 2, which holds only if this call leaves the history where it
    // found it.
    expectUndoRoundTrip(keyed);

    vertical().setVerticalLayoutMode(Mode::tracking);
    EXPECT_EQ(plan(), keyed);
    EXPECT_EQ(model.undoCount(), steps + 2);

    vertical().setVerticalLayoutMode(Mode::tracking);
    EXPECT_EQ(model.undoCount(), steps + 2) << "the mode in force changes nothing";
}

TEST_F(VerticalLayoutModes, APlanCreatedAsHalvesGoesAwayOnTracking) {
    range(1, 3, 1);
    vertical().setVerticalLayoutMode(Mode::stacked);
    ASSERT_TRUE(plan());
    // With no plan to start from, the new one spans the selected range, 1 to 3, and takes the 1920
    // × 1080 source size and an output width of 720.
    EXPECT_EQ(*plan(), VerticalReframe::stacked(1, 3, 1920, 1080, 720, StackedLayout{}));
    EXPECT_EQ(model.undoCount(), 1u);
    // These halves have no tracked crop beneath them, so tracking mode has nothing to show and the
    // plan is removed. Undo must bring the same halves back.
    vertical().setVerticalLayoutMode(Mode::tracking);
    EXPECT_FALSE(plan());
    expectUndoRoundTrip(VerticalReframe::stacked(1, 3, 1920, 1080, 720, StackedLayout{}));
}

TEST_F(VerticalLayoutModes, SmartToHalvesDropsThePanelsAndBackMakesTwoHeroes) {
    range(0, 4, 1);
    vertical().setVerticalLayoutMode(Mode::smart);
    ASSERT_TRUE(plan() && plan()->stackedLayout && plan()->stackedLayout->smart);
    // With the added panel the list holds three. The count of two after the detour through halves
    // therefore proves that the old list was discarded and a new one built.
    vertical().addSmartPanel();
    EXPECT_EQ(plan()->stackedLayout->smart->panels.size(), 3u);

    vertical().setVerticalLayoutMode(Mode::stacked);
    EXPECT_FALSE(plan()->stackedLayout->smart);
    vertical().setVerticalLayoutMode(Mode::smart);
    const std::vector<SmartPanel>& panels = plan()->stackedLayout->smart->panels;
    ASSERT_EQ(panels.size(), 2u);
    EXPECT_EQ(panels[0].title, "Герой 1");
    EXPECT_EQ(panels[1].title, "Герой 2");
    // The sources cut the frame into left and right halves, the destinations cut the output into
    // top and bottom halves. Boxes are x, y, width, height as fractions, so the second panel reads
    // x 0.5 to 1 and lands at y 0.5 to 1.
    EXPECT_EQ(panels[0].source, (SubjectBox{0, 0, 0.5, 1}));
    EXPECT_EQ(panels[1].source, (SubjectBox{0.5, 0, 0.5, 1}));
    EXPECT_EQ(panels[0].destination, (SubjectBox{0, 0, 1, 0.5}));
    EXPECT_EQ(panels[1].destination, (SubjectBox{0, 0.5, 1, 0.5}));
    EXPECT_EQ(panels[0].fit, SmartFitMode::fill);
    EXPECT_TRUE(model.checkInvariants().isEmpty());
}

TEST_F(VerticalLayoutModes, APieceWithoutAPlanGetsHalvesOverItsOverlapOnly) {
    // The selection 1 to 3 crosses the border at 1.5 between a tracked piece and an empty one. Its
    // overlap with the empty piece is 1.5 to 3, so that piece is split there: halves up to 3,
    // still no plan from 3 to 4. The tracked piece stays whole although the selection covers its
    // last half second.
    const VerticalReframe first = trackingPlan(0, 1.5);
    const VerticalReframe whole = montage({{0, 1.5, first}, {1.5, 4, std::nullopt}});
    setPlan(whole);
    range(1, 3, 2);
    vertical().setVerticalLayoutMode(Mode::stacked);
    ASSERT_TRUE(plan() && plan()->timelinePlans);
    const CowVector<TimedVerticalReframe>& pieces = *plan()->timelinePlans;
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0], (TimedVerticalReframe{0, 1.5, first}));
    EXPECT_EQ(pieces[1].start, 1.5);
    EXPECT_EQ(pieces[1].end, 3);
    EXPECT_EQ(pieces[1].plan, VerticalReframe::stacked(1.5, 3, 1920, 1080, 720, StackedLayout{}));
    EXPECT_EQ(pieces[2], (TimedVerticalReframe{3, 4, std::nullopt}));
    EXPECT_EQ(plan()->stackedLayout, std::nullopt) << "the montage plan itself keeps no halves";
    expectUndoRoundTrip(whole);

    // Time 2 lies in the piece 1.5 to 3, which makes that piece the one the mode change works on.
    model.transport().seek(2);
    vertical().setVerticalLayoutMode(Mode::tracking);
    EXPECT_EQ((*plan()->timelinePlans)[1].plan, std::nullopt)
        << "halves without a tracking base leave the piece without a plan";
}

TEST_F(VerticalLayoutModes, RefusedChangesLeaveEverythingAsItWas) {
    // A plan recorded for a portrait frame cannot take halves: the result would not be valid.
    VerticalReframe portrait = trackingPlan(0, 4);
    portrait.sourceWidth = 1080;
    portrait.sourceHeight = 1920;
    range(0, 4, 1);
    setPlan(portrait);
    const std::size_t steps = model.undoCount();
    vertical().setVerticalLayoutMode(Mode::stacked);
    EXPECT_EQ(plan(), portrait);
    EXPECT_EQ(model.undoCount(), steps);

    // From here on there is no plan, so a refusal shows as plan() staying empty.
    setPlan(std::nullopt);
    // Each entry breaks one condition for creating a plan: an empty selection, or a selection
    // stored as audio only.
    const std::vector<std::pair<const char*, std::function<void()>>> refusals{
        {"IN equal to OUT", [&] { range(2, 2, 2); }},
        {"audio only", [&] { model.storeSelectionAudioOnly(true); }},
    };
    for (const auto& [name, refuse] : refusals) {
        // Restores a usable range and turns audio only off before each case, otherwise the state
        // left by one refusal could be the cause of the next.
        range(0, 4, 1);
        model.storeSelectionAudioOnly(false);
        refuse();
        // Read after refuse(), so that a step added by the preparation is not counted against the
        // mode change.
        const std::size_t before = model.undoCount();
        vertical().setVerticalLayoutMode(Mode::stacked);
        EXPECT_FALSE(plan()) << name;
        EXPECT_EQ(model.undoCount(), before) << name;
    }
}

TEST_F(VerticalLayoutModes, APortraitSourceOrOneWithoutFactsKeepsNoHalves) {
    open(test::MediaFixtures::make(QStringLiteral("vertical-editing-portrait.mp4"),
                                   {"-f", "lavfi", "-i", "testsrc2=s=360x640:r=30:d=2", "-c:v",
                                    "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"}));
    range(0, 2, 1);
    EXPECT_FALSE(vertical().canConfigureStacked());
    vertical().setVerticalLayoutMode(Mode::smart);
    EXPECT_FALSE(plan());

    // The points are stored again after closing, so that a selection exists and the refusal comes
    // from the source having no facts.
    model.closeVideo();
    model.storeInPoint(0);
    model.storeOutPoint(2);
    EXPECT_FALSE(vertical().canConfigureStacked());
    vertical().setVerticalLayoutMode(Mode::stacked);
    EXPECT_FALSE(plan());
}

TEST_F(VerticalLayoutModes, ResolutionTakesOnlyTheTwoWidthsAndRemovalTakesTheWholePlan) {
    range(0, 4, 1);
    const VerticalReframe whole = montage({{0, 2, trackingPlan(0, 2)}, {2, 4, std::nullopt}});
    setPlan(whole);
    const std::size_t steps = model.undoCount();
    // Neither value may touch the plan or add an undo step, whereas 1080 below does both.
    for (const std::int64_t refused : {std::int64_t(1280), std::int64_t(720)})
        vertical().setVerticalResolution(refused);
    EXPECT_EQ(plan(), whole);
    EXPECT_EQ(model.undoCount(), steps);

    vertical().setVerticalResolution(1080);
    EXPECT_EQ(plan()->outputWidth, 1080);
    EXPECT_EQ((*plan()->timelinePlans)[0].plan->outputWidth, 720) << "pieces keep their widths";
    expectUndoRoundTrip(whole);

    // The width change was the first step and this removal is the second. The repeated call finds
    // no plan and must not add a third.
    vertical().removeVerticalReframe();
    EXPECT_FALSE(plan());
    EXPECT_EQ(model.undoCount(), steps + 2);
    vertical().removeVerticalReframe();
    EXPECT_EQ(model.undoCount(), steps + 2);
}

// --- Writing a piece plan back --------------------------------------------------------------

TEST(VerticalTrackingChild, TheChildReplacesItsPieceAndTheRestKeepsTheOldPlan) {
    // The child covers 1 to 3 of a piece that runs from 0 to 4, so the piece is cut in three and
    // the old plan stays on 0 to 1 and 3 to 4.
    const VerticalReframe old = trackingPlan(0, 4);
    const VerticalReframe parent = montage({{0, 4, old}});
    const VerticalReframe child = trackingPlan(1, 3);
    const auto result = VerticalPlanEdits::replacingVerticalTrackingChild(child, parent, 0);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->timelinePlans->vector(),
              (std::vector<TimedVerticalReframe>{{0, 1, old}, {1, 3, child}, {3, 4, old}}));

    EXPECT_EQ(VerticalPlanEdits::replacingVerticalTrackingChild(child, std::nullopt, std::nullopt),
              child)
        << "without a piece the child is the whole plan";
}

TEST(VerticalTrackingChild, RefusalsGiveNone) {
    // The child claims 0 to 4, but its own pieces end at 1, so most of its overlap with the
    // parent's piece has nothing to put there.
    VerticalReframe gapped = trackingPlan(0, 4);
    gapped.timelinePlans = CowVector<TimedVerticalReframe>{{0, 1, std::nullopt}};
    VerticalReframe portrait = trackingPlan(0, 2);
    portrait.sourceWidth = 1080;
    portrait.sourceHeight = 1920;
    VerticalReframe badWidth = trackingPlan(0, 2);
    badWidth.outputWidth = 1280;
    // Two pieces, so index 2 is the first one out of range, and a child starting at 2.5 misses
    // piece 0, which ends at 2.
    const VerticalReframe parent = montage({{0, 2, std::nullopt}, {2, 4, std::nullopt}});
    // Parent and index are separately optional. An index without a parent is refused, while
    // leaving out both makes the child the whole plan, which must still pass its own check: a
    // width of 1280 does not.
    const struct {
        const char* name;
        VerticalReframe child;
        std::optional<VerticalReframe> parent;
        std::optional<std::size_t> index;
    } cases[]{
        {"no overlap with the piece", trackingPlan(2.5, 4), parent, 0},
        {"the overlap not covered by the child's pieces", gapped, montage({{0, 4, std::nullopt}}),
         0},
        {"an index past the pieces", trackingPlan(0, 2), parent, 2},
        {"a parent without pieces", trackingPlan(0, 2), trackingPlan(0, 4), 0},
        {"no parent", trackingPlan(0, 2), std::nullopt, 0},
        {"the result fails its check", portrait, parent, 0},
        {"an invalid whole plan", badWidth, std::nullopt, std::nullopt},
    };
    for (const auto& each : cases)
        EXPECT_FALSE(
            VerticalPlanEdits::replacingVerticalTrackingChild(each.child, each.parent, each.index))
            << each.name;
}

} // namespace
} // namespace morvane
