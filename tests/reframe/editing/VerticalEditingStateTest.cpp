/*
 * Checks the state that vertical editing derives from the model: which piece and interval an edit
 * applies to, whether a captured tracking context is still current, and how the plan is fitted
 * when the selected range changes. It also pins down the chain that a plan store sets off, from
 * the foreground cache through reprojection to the loss, text and blur refreshes. Later steps may
 * rely on earlier ones, so their order is part of what is tested, and restoring a stored plan
 * leaves the reprojection out.
 */
#include "document/FeatureTable.h"
#include "reframe/VerticalEditingFixture.h"

#include "timeline/BaseTimeline.h"
#include "timeline/TimelineFixtures.h"

#include <QDateTime>
#include <QFileInfo>

#include <cmath>
#include <functional>
#include <limits>

namespace morvane {
namespace {

using test::montage;
using test::trackingPlan;

class VerticalEditingState : public test::VerticalEditingTest {};

// At 2 both pieces touch. The scope time becomes the largest double below OUT, so the lookup finds
// the piece 0–2 and not the one starting at 2. The scope is the overlap of that piece with IN–OUT,
// which gives 1–2.
TEST_F(VerticalEditingState, ThePlayheadAtOutEditsThePieceThatEndsThere) {
    const VerticalReframe first = trackingPlan(0, 2);
    setPlan(montage({{0, 2, first}, {2, 4, trackingPlan(2, 4)}}));
    range(1, 2, 2);
    EXPECT_EQ(vertical().verticalScopeTime(),
              std::nextafter(2.0, -std::numeric_limits<double>::infinity()));
    const auto scope = vertical().verticalTrackingScope(vertical().verticalScopeTime());
    ASSERT_TRUE(scope);
    EXPECT_EQ(scope->pieceIndex, 0u);
    EXPECT_EQ(scope->start, 1);
    EXPECT_EQ(scope->end, 2);
    EXPECT_EQ(vertical().verticalEditingPlan(), first);

    range(1, 2, 0.5);
    EXPECT_EQ(vertical().verticalScopeTime(), 1) << "before IN the edit applies at IN";
}

// Two different kinds of nothing: an empty range has no scope at all, while a piece without a plan
// still has one, with its index but no plan. The layout mode then falls back to tracking, even
// though the other piece is smart.
TEST_F(VerticalEditingState, AnEmptyRangeOrAPieceWithoutAPlanGivesNothingToEdit) {
    setPlan(trackingPlan(0, 4));
    range(2, 2, 2);
    EXPECT_FALSE(vertical().verticalTrackingScope(vertical().verticalScopeTime()));

    StackedLayout smart;
    smart.smart = SmartLayout::arranged({SmartPanel{}, SmartPanel{}}, std::nullopt, std::nullopt);
    setPlan(montage(
        {{0, 2, VerticalReframe::stacked(0, 2, 1920, 1080, 720, smart)}, {2, 4, std::nullopt}}));
    range(0, 4, 3);
    EXPECT_FALSE(vertical().verticalEditingPlan());
    EXPECT_EQ(vertical().verticalLayoutMode(), VerticalLayoutMode::tracking);
    EXPECT_FALSE(vertical().activeSmartLayout());
    const auto scope = vertical().verticalTrackingScope(3);
    ASSERT_TRUE(scope);
    EXPECT_EQ(scope->pieceIndex, 1u);
    EXPECT_FALSE(scope->plan);
    // Moving the playhead into the first piece is enough to bring back its smart layout; the plan
    // is unchanged.
    range(0, 4, 1);
    EXPECT_EQ(vertical().verticalLayoutMode(), VerticalLayoutMode::smart);
    EXPECT_TRUE(vertical().activeSmartLayout());
}

TEST_F(VerticalEditingState, EveryStoreRunsTheStepsInOrderAndRestoringSkipsTheReprojection) {
    // The hooks append their names here, so the list shows the order in which they ran.
    QStringList steps;
    std::optional<VerticalReframe> reprojectedFrom;
    model.invalidateForegroundCache.add([&] { steps << "foreground"; });
    vertical().reprojectTrackingGeometry.add([&](const std::optional<VerticalReframe>& previous,
                                                 const CowVector<VideoAutoZoom>&,
                                                 const bool& includeBlur) {
        steps << "reproject";
        reprojectedFrom = previous;
        EXPECT_TRUE(includeBlur);
    });
    vertical().refreshSmartTrackingLosses.add([&] { steps << "losses"; });
    model.refreshVideoTextTrackingContext.add([&] { steps << "texts"; });
    model.refreshBlurMaskStatus.add([&] { steps << "blur"; });
    // The reprojection's own stores (texts, media, blur regions) run their features' refreshes
    // inside it, before the spy that logs it: the steps are the first entry and the tail from it.
    const auto inOrder = [&] {
        const qsizetype reprojected = steps.indexOf(QStringLiteral("reproject"));
        return reprojected < 0 ? steps : QStringList{steps.first()} + steps.mid(reprojected);
    };
    const QStringList all{"foreground", "reproject", "losses", "texts", "blur"};

    const VerticalReframe first = trackingPlan(0, 4);
    model.storeSelectionValue(FeatureTable::entry<VerticalReframe>(), first);
    EXPECT_EQ(inOrder(), all);
    // There was no plan before the first store; the second store must pass on the plan that it
    // replaces, even though it is equal.
    EXPECT_EQ(reprojectedFrom, std::nullopt);

    steps.clear();
    model.storeSelectionValue(FeatureTable::entry<VerticalReframe>(), first);
    EXPECT_EQ(inOrder(), all) << "an equal plan runs every step again";
    EXPECT_EQ(reprojectedFrom, first);

    steps.clear();
    {
        // The guard marks the model as restoring until the block ends, so the stores that follow
        // are ordinary ones again.
        const EditorViewModel::RestoringGuard restoring(model);
        model.storeSelectionValue(FeatureTable::entry<VerticalReframe>(), std::nullopt);
    }
    // Compared without inOrder: no reprojection runs, so its nested refreshes cannot add entries.
    EXPECT_EQ(steps, (QStringList{"foreground", "losses", "texts", "blur"}));

    setPlan(first);
    steps.clear();
    model.undo();
    EXPECT_FALSE(plan());
    EXPECT_TRUE(steps.contains("foreground"));
    EXPECT_FALSE(steps.contains("reproject")) << "undo puts a stored plan back as it was";
}

// Sets the file's modification time a minute later: its identity changes, its content not.
void touch(const QString& path) {
    QFile file(path);
    // A failed ASSERT returns from this helper and not from the test that calls it.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QFileInfo(path).lastModified().addSecs(60),
                                 QFileDevice::FileModificationTime));
}

TEST_F(VerticalEditingState, AContextGoesStaleWhenAnythingItDependsOnChanges) {
    range(0, 3, 1);
    setPlan(trackingPlan(0, 3));
    // Adding a fragment also selects it, which is how its id can be read on the next line.
    model.addSegment();
    const QUuid first = *model.selectedSegmentID.get();
    range(1, 2, 1);
    model.addSegment();
    const QUuid second = *model.selectedSegmentID.get();
    model.selectSegment(first);
    settle();

    const std::optional<VerticalTrackingContext> taken = vertical().verticalTrackingContext();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->analysisURL, source);
    EXPECT_TRUE(vertical().isCurrentVerticalTrackingContext(*taken));

    // Needed to rebuild an uncut main track before each change below.
    const double length = model.baseTimeline.get()->sourceDuration;
    const std::vector<std::pair<const char*, std::function<void()>>> changes{
        {"IN moved by the smallest step",
         [&] { model.storeInPoint(std::nextafter(model.inPoint.get(), 1.0)); }},
        {"OUT moved", [&] { model.storeOutPoint(model.outPoint - 1e-9); }},
        {"another fragment selected", [&] { model.selectSegment(second); }},
        {"the plan changed",
         [&] {
             model.storeSelectionValue(FeatureTable::entry<VerticalReframe>(), trackingPlan(0, 2));
         }},
        {"the main track edited",
         [&] {
             // Cuts 1–2 s out of the main track, leaving 0–1 and everything from 2 on.
             model.storeBaseTimeline(test::timeline(
                 length, {test::sourceSpan(1, 0, 1), test::sourceSpan(2, 2, length)}));
         }},
        {"the source touched on disk", [&] { touch(source); }},
    };
    // The range and the plan are not put back between changes. Each round instead takes a new
    // context and checks that it is current first, so the staleness after it comes from that one
    // change.
    for (const auto& [name, change] : changes) {
        model.selectSegment(first);
        model.storeBaseTimeline(test::timeline(length, {test::sourceSpan(1, 0, length)}));
        settle();
        const std::optional<VerticalTrackingContext> context = vertical().verticalTrackingContext();
        ASSERT_TRUE(context) << name;
        ASSERT_TRUE(vertical().isCurrentVerticalTrackingContext(*context)) << name;
        change();
        EXPECT_FALSE(vertical().isCurrentVerticalTrackingContext(*context)) << name;
    }
}

// With 1–2 s cut out, the source file no longer matches the main track. There is then no video to
// analyse, and so no context either.
TEST_F(VerticalEditingState, AnEditedTrackWithoutAnAnalysisCopyGivesNoContext) {
    const double length = model.baseTimeline.get()->sourceDuration;
    model.storeBaseTimeline(
        test::timeline(length, {test::sourceSpan(1, 0, 1), test::sourceSpan(2, 2, length)}));
    EXPECT_FALSE(vertical().trackingVideoURL());
    EXPECT_FALSE(vertical().verticalTrackingContext());
}

TEST_F(VerticalEditingState, AnAudioOnlySelectionIsNeverVertical) {
    setPlan(trackingPlan(0, 4));
    EXPECT_TRUE(vertical().isVerticalSelection());
    // The plan was stored beforehand, so the answer changes because of this flag alone.
    model.storeSelectionAudioOnly(true);
    EXPECT_FALSE(vertical().isVerticalSelection());
}

// What happens to a plan that is too short depends on its kind. A tracking plan 0–3 has no path
// for 3–4 and is dropped. A stacked plan 0–2 is stretched to 0–4 and keeps its width and zoom, but
// loses its tracking base.
TEST_F(VerticalEditingState, SyncingFitsThePlanToTheRange) {
    range(0, 4, 1);
    setPlan(trackingPlan(0, 4));
    model.storeOutPoint(3);
    model.syncSelectedSegment();
    EXPECT_TRUE(plan()) << "a plan that still covers IN–OUT stays";

    setPlan(trackingPlan(0, 3));
    range(0, 4, 1);
    model.syncSelectedSegment();
    EXPECT_FALSE(plan()) << "a tracking plan that no longer covers the range goes";

    StackedLayout halves;
    halves.hasTrackingBase = true;
    halves.top.zoom = 1.5;
    halves.smart = SmartLayout::arranged({SmartPanel{}}, std::nullopt, std::nullopt);
    // The panel's path ends at 2 s, so after stretching, 2–4 is uncovered and the notice has to
    // appear.
    halves.smart->panels[0].samples = {{0, 0.5, 0.5, true, std::nullopt},
                                       {2, 0.5, 0.5, true, std::nullopt}};
    VerticalReframe withHalves = VerticalReframe::stacked(0, 2, 1920, 1080, 1080, halves);
    setPlan(withHalves);
    model.syncSelectedSegment();
    ASSERT_TRUE(plan());
    EXPECT_EQ(plan()->start, 0);
    EXPECT_EQ(plan()->end, 4);
    EXPECT_EQ(plan()->outputWidth, 1080);
    ASSERT_TRUE(plan()->stackedLayout);
    EXPECT_FALSE(plan()->stackedLayout->hasTrackingBase);
    EXPECT_EQ(plan()->stackedLayout->top.zoom, 1.5);
    EXPECT_EQ(vertical().smartLayoutNotice.get(), VerticalReframeEditing::uncoveredTrackingNotice);
}

TEST_F(VerticalEditingState, LeavingTheVerticalSectionEndsManualEditing) {
    model.showInspectorSection(InspectorSection::vertical);
    vertical().setEditingManualReframe(true);
    // Showing the section that is already open does not count as leaving it, so manual editing
    // stays on.
    model.showInspectorSection(InspectorSection::vertical);
    EXPECT_TRUE(vertical().isEditingManualReframe.get());
    model.showInspectorSection(InspectorSection::blur);
    EXPECT_FALSE(vertical().isEditingManualReframe.get());

    // Turned on again while the blur section is open, so that closing the video is what ends it
    // this time.
    vertical().setEditingManualReframe(true);
    model.closeVideo();
    EXPECT_FALSE(vertical().isEditingManualReframe.get());
    EXPECT_FALSE(plan());
}

} // namespace
} // namespace morvane
