/*
 * Tests the smart layout inspector with its panel cards and scene list, and then the scene list by
 * itself. Layouts are written into the plan with store() and handed to the inspector by show();
 * clicks travel the other way, through the editing commands into the plan, where layout() and the
 * undo count reveal them. Because the inspector gets its layout from show(), the tests call it
 * again after a store, a seek or a click before they read widgets. Cards and rows are looked up
 * anew after that call.
 */
#include "reframe/VerticalEditingFixture.h"

#include "controls/FilledValueControl.h"
#include "controls/SegmentedPicker.h"
#include "reframe/ReframeComponentsOf.h"
#include "reframe/editing/SmartLayoutEdits.h"
#include "reframe/views/SmartLayoutInspector.h"
#include "reframe/views/SmartPanelCard.h"
#include "reframe/views/SmartSceneList.h"
#include "support/Gallery.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

namespace morvane {
namespace {

class SmartLayoutViews : public test::VerticalEditingTest {
protected:
    void SetUp() override {
        VerticalEditingTest::SetUp();
        range(0, 4, 1);
        // Creates the stacked plan with its smart layout. layout(), store() and show() dereference
        // it without a check of their own.
        vertical().setVerticalLayoutMode(VerticalLayoutMode::smart);
        // A fatal failure in SetUp() makes GoogleTest skip the test body, so the tests may rely on
        // the layout being there.
        ASSERT_TRUE(vertical().activeSmartLayout());
        test::onSidebar(inspector);
        inspector.setFixedWidth(320);
    }

    // Hands the inspector the layout in force, as the vertical section does.
    void show() {
        settle();
        QCoreApplication::processEvents();
        // Layout and scene ID are both read after settling, so that they belong to the same
        // playhead position.
        inspector.showLayout(*vertical().activeSmartLayout(), vertical().smartEditingSceneID());
        QCoreApplication::processEvents();
    }

    // Stores the smart layout as a whole.
    void store(const SmartLayout& layout) {
        // Copies the plan, swaps the smart part and writes the whole back, which keeps the rest of
        // the plan as it was.
        VerticalReframe changed = *plan();
        changed.stackedLayout->smart = layout;
        setPlan(changed);
    }

    // Reads the plan, not the inspector, so a check after a click sees what was really stored.
    SmartLayout layout() const { return *plan()->stackedLayout->smart; }

    SmartLayoutInspector inspector{model, test::reframeComponentsOf(model)};
};

TEST_F(SmartLayoutViews, ControlsThatNeedTwoPanelsAndArrowsFollowThePanelCount) {
    // The edges are what matter: one panel has nothing to balance, reorder or delete, two is the
    // first count that has, five can still grow and six is full.
    const struct {
        int panels;
        bool controls;
        bool canAdd;
    } cases[] = {
        {1, false, true}, {2, true, true}, {3, true, true}, {5, true, true}, {6, true, false}};
    for (const auto& each : cases) {
        SmartLayout shaped = layout();
        // The previous pass stored its own panels. Cutting back to one lets each case grow from
        // the same start.
        shaped.panels.resize(1);
        while (int(shaped.panels.size()) < each.panels) {
            SmartPanel extra;
            extra.title = QStringLiteral("Область %1").arg(shaped.panels.size() + 1);
            shaped.panels.push_back(extra);
        }
        // The added panels carry no destination, so the layout is built anew from the list and not
        // just given more entries.
        shaped = SmartLayout::arranged(shaped.panels, std::nullopt, std::nullopt);
        store(shaped);
        show();
        SCOPED_TRACE(each.panels);
        EXPECT_EQ(inspector.layoutControls().isEnabled(), each.controls);
        EXPECT_EQ(inspector.addPanelButton().isEnabled(), each.canAdd);
        const std::vector<SmartPanelCard*>& cards = inspector.cards();
        ASSERT_EQ(int(cards.size()), each.panels);
        // With one panel, front and back are the same card and both of its arrows are off. From
        // two panels on, each of the outer cards loses just the arrow that points out of the list.
        EXPECT_FALSE(cards.front()->upButton().isEnabled());
        EXPECT_FALSE(cards.back()->downButton().isEnabled());
        EXPECT_EQ(cards.front()->downButton().isEnabled(), each.panels > 1);
        EXPECT_EQ(cards.back()->upButton().isEnabled(), each.panels > 1);
        for (SmartPanelCard* card : cards)
            EXPECT_EQ(card->deleteButton().isEnabled(), each.panels > 1);
        if (each.panels == 1 || each.panels == 6)
            test::saveToGallery(inspector,
                                QStringLiteral("smart-inspector-%1-panels").arg(each.panels));
    }
}

TEST_F(SmartLayoutViews, TheReadoutAndBalanceShowTheTopShare) {
    SmartLayout shaped = layout();
    // The balance is the distance from an even split in percentage points: 55 − 50 = +5, and the
    // lower share is 100 − 55 = 45.
    shaped.topFraction = 0.55;
    store(shaped);
    show();
    EXPECT_EQ(inspector.readout(0).text(), QStringLiteral("Верх 55 %"));
    EXPECT_EQ(inspector.readout(1).text(), QStringLiteral("+5"));
    EXPECT_EQ(inspector.readout(2).text(), QStringLiteral("Низ 45 %"));
    // Compared with a tolerance because 0.55 has no exact binary form.
    EXPECT_NEAR(inspector.balanceControl().value(), 5, 1e-9);
    EXPECT_EQ(inspector.balanceControl().accessibleDescription(),
              QStringLiteral("Верх 55 процентов, низ 45 процентов"));
    test::saveToGallery(inspector, QStringLiteral("smart-inspector-2-panels"));

    // The balance control stores through the command, one step for the gesture.
    const std::size_t steps = model.undoCount();
    inspector.balanceControl().onEditingChanged(true);
    inspector.balanceControl().onChange(-10);
    inspector.balanceControl().onChange(-20);
    inspector.balanceControl().onEditingChanged(false);
    // The last value of the gesture wins: −20 points from the middle is 50 − 20 = 30 %, stored as
    // 0.3.
    EXPECT_NEAR(layout().resolvedTopFraction(), 0.3, 1e-9);
    EXPECT_EQ(model.undoCount(), steps + 1);
    // Hands the stored share back to the inspector, so the readout is checked over the full way
    // through the plan.
    show();
    EXPECT_EQ(inspector.readout(1).text(), QStringLiteral("-20"));

    // "Снизу" puts the priority panel at the bottom.
    inspector.priorityPicker().segment(1).click();
    EXPECT_FALSE(layout().resolvedPrimaryOnTop());
}

TEST_F(SmartLayoutViews, ACardShowsItsZoomAndStoresItsFitThroughTheLayout) {
    SmartLayout shaped = layout();
    // The zoom is stored as a factor and shown as a percentage: 2.25 becomes 225 %, and the
    // untouched second panel shows 100 %.
    shaped.panels[0].zoom = 2.25;
    // A single sample is enough for the card to have a tracking state; the first panel has no
    // samples and its state is null.
    shaped.panels[1].samples = CowVector<ReframeSample>{{0, 0.5, 0.5, true, std::nullopt}};
    store(shaped);
    show();
    // These references are used up to the next show(); after it the test asks the inspector for
    // its cards again.
    SmartPanelCard& first = *inspector.cards()[0];
    SmartPanelCard& second = *inspector.cards()[1];
    EXPECT_EQ(first.zoomLabel().text(), QStringLiteral("225 %"));
    EXPECT_EQ(second.zoomLabel().text(), QStringLiteral("100 %"));
    EXPECT_EQ(first.trackingState(), nullptr);
    EXPECT_NE(second.trackingState(), nullptr);

    ASSERT_EQ(layout().panels[1].fit, SmartFitMode::fill);
    // The state to which undo has to return, so it must be copied right before the click.
    const std::optional<VerticalReframe> before = plan();
    second.fitPicker().segment(1).click();
    EXPECT_EQ(layout().panels[1].fit, SmartFitMode::fit);
    EXPECT_EQ(layout().panels[0].fit, SmartFitMode::fill);
    expectUndoRoundTrip(before);

    // Moving the second panel up makes it the first.
    show();
    // Positions are what the move changes, so the panel is followed by its ID from index 1 to
    // index 0.
    const QUuid id = layout().panels[1].id;
    inspector.cards()[1]->upButton().click();
    EXPECT_EQ(layout().panels[0].id, id);
}

TEST_F(SmartLayoutViews, AWebcamPanelShowsItsMarkAndTheCameraText) {
    SmartLayout shaped = layout();
    // The group ID alone makes the card treat the panel as a webcam one. The second panel stays
    // without it for comparison.
    shaped.panels[0].webcamGroupID = QUuid::createUuid();
    store(shaped);
    show();
    EXPECT_NE(inspector.cards()[0]->webcamMark(), nullptr);
    EXPECT_EQ(inspector.cards()[1]->webcamMark(), nullptr);
    bool hasText = false;
    // The text is searched among the card's labels by its opening words, so the rest of the
    // sentence may change without breaking the test.
    for (QLabel* label : inspector.cards()[0]->findChildren<QLabel*>())
        hasText |= label->text().startsWith(QStringLiteral("Камера использует"));
    EXPECT_TRUE(hasText);
}

TEST_F(SmartLayoutViews, TheBlockIsDisabledForASoundOnlySelection) {
    show();
    EXPECT_TRUE(inspector.isEnabled());
    model.storeSelectionAudioOnly(true);
    show();
    EXPECT_FALSE(inspector.isEnabled());
}

TEST_F(SmartLayoutViews, ANewSceneNeedsMoreThanAHundredthOverFiveAwayFromInAndOut) {
    // IN is moved off zero on purpose: a distance measured from the start of the source would
    // enable the button at 1.05 and fail the first case.
    range(1, 3, 2);
    // A distance of 0.05 is still refused and 0.06 is accepted, at both ends: 1.05 and 2.95 are
    // off, 1.06 and 2.94 are on.
    const struct {
        double at;
        bool enabled;
    } cases[] = {{1.05, false}, {1.06, true}, {2, true}, {2.94, true}, {2.95, false}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.at);
        model.transport().seek(each.at);
        show();
        EXPECT_EQ(inspector.newSceneButton().isEnabled(), each.enabled);
    }
}

TEST_F(SmartLayoutViews, ScenesAppearWithTheirListAndTheCursorMarksTheActiveOne) {
    show();
    // The layout has not been split yet, so whatever acts on existing scenes is hidden, while the
    // two ways to create scenes are offered.
    EXPECT_FALSE(inspector.sceneList().isVisibleTo(&inspector));
    EXPECT_FALSE(inspector.deleteSceneButton().isVisibleTo(&inspector));
    EXPECT_FALSE(inspector.reviewText().isVisibleTo(&inspector));
    EXPECT_TRUE(inspector.newSceneButton().isVisibleTo(&inspector));
    EXPECT_TRUE(inspector.analyzeScenesButton().isVisibleTo(&inspector));

    model.transport().seek(2);
    show();
    inspector.newSceneButton().click();
    show();
    ASSERT_EQ(vertical().smartScenes().size(), 2U);
    EXPECT_TRUE(inspector.sceneList().isVisibleTo(&inspector));
    EXPECT_TRUE(inspector.deleteSceneButton().isVisibleTo(&inspector));
    // Asks for the rows on each call, since show() comes between the calls. The result is empty
    // when no row is active.
    const auto activeRow = [&] {
        std::optional<std::size_t> active;
        for (std::size_t i = 0; i < inspector.sceneList().rows().size(); ++i)
            if (inspector.sceneList().rows()[i].isActive)
                active = i;
        return active;
    };
    // The cut at 2 is where the playhead stands, and a scene includes its start, so the second row
    // is the active one.
    EXPECT_EQ(activeRow(), 1U);
    // The list's row moves the playhead into its scene, and the highlight follows.
    inspector.sceneList().rows()[0].select->click();
    show();
    // Any time before the cut at 2 lies in the first scene, so the exact landing point is left
    // open.
    EXPECT_LT(model.currentTime, 2);
    EXPECT_EQ(activeRow(), 0U);
    test::saveToGallery(inspector, QStringLiteral("smart-inspector-scenes"));

    // Deleting a scene grows its neighbour, which then asks for a review.
    model.transport().seek(3);
    show();
    inspector.deleteSceneButton().click();
    show();
    ASSERT_EQ(inspector.sceneList().rows().size(), 1U);
    // The confirm button exists only on a row that asks for a review, so the pointer is checked
    // before it is clicked.
    ASSERT_NE(inspector.sceneList().rows()[0].confirm, nullptr);
    inspector.sceneList().rows()[0].confirm->click();
    show();
    EXPECT_FALSE(vertical().smartScenes().front().needsReview);
    // Deleting the last scene is allowed and leads back to a layout without scenes, which hides
    // the list again.
    inspector.deleteSceneButton().click();
    show();
    EXPECT_TRUE(vertical().smartScenes().empty());
    EXPECT_FALSE(inspector.sceneList().isVisibleTo(&inspector));
}

TEST_F(SmartLayoutViews, ACardListsTheKeysOfAllItsRangesAndRemovesThem) {
    const auto key = [](double time) {
        ManualReframeKey made;
        made.time = time;
        made.centerX = 0.5;
        made.centerY = 0.5;
        return made;
    };
    ManualReframeRange early;
    early.start = 0.5;
    early.end = 1.5;
    // Two keys here and one in the later range make three rows, listed in order of time across
    // both ranges.
    early.keys = {key(0.5), key(1)};
    ManualReframeRange late;
    late.start = 2;
    late.end = 3;
    late.keys = {key(2)};
    SmartLayout shaped = layout();
    shaped.panels[0].manualRanges = std::vector{early, late};
    shaped.panels[1].manualRanges = std::vector{late};
    shaped.panels[1].webcamGroupID = QUuid::createUuid();
    store(shaped);
    show();
    SmartPanelCard& card = *inspector.cards()[0];
    ASSERT_EQ(card.keyRows().size(), 3U);
    EXPECT_EQ(card.keyRows()[0].time->text(), QStringLiteral("00:00:00.500"));
    EXPECT_EQ(card.keyRows()[1].time->text(), QStringLiteral("00:00:01.000"));
    EXPECT_EQ(card.keyRows()[2].time->text(), QStringLiteral("00:00:02.000"));
    // A webcam panel has no tracking, no manual key and no list, whatever it stores.
    SmartPanelCard& camera = *inspector.cards()[1];
    EXPECT_EQ(camera.trackButton(), nullptr);
    EXPECT_EQ(camera.manualKeyButton(), nullptr);
    EXPECT_EQ(camera.keyList(), nullptr);
    EXPECT_EQ(camera.cropButton().toolTip(),
              QStringLiteral("Выбрать область и масштаб в записи вебкамеры"));

    // The manual key button works from IN up to OUT, OUT excluded.
    for (const auto& [at, enabled] :
         std::initializer_list<std::pair<double, bool>>{{0, true}, {3.99, true}, {4, false}}) {
        model.transport().seek(at);
        show();
        EXPECT_EQ(inspector.cards()[0]->manualKeyButton()->isEnabled(), enabled) << at;
    }

    // Selecting a key moves the playhead to it; removing one keeps the others.
    model.transport().seek(2.5);
    show();
    inspector.cards()[0]->keyRows()[1].time->click();
    show();
    EXPECT_NEAR(model.currentTime, 1, 1e-6);
    // The third row is the key at 2, the sole key of the later range. The two keys of the earlier
    // range have to survive.
    inspector.cards()[0]->keyRows()[2].remove->click();
    show();
    ASSERT_EQ(inspector.cards()[0]->keyRows().size(), 2U);
    inspector.cards()[0]->clearKeysButton()->click();
    show();
    // Without keys the card has no list at all, so keyList() is null and not an empty widget.
    EXPECT_EQ(inspector.cards()[0]->keyList(), nullptr);
}

TEST_F(SmartLayoutViews, ACardMarksAPanelThatLostItsSubjectInTheSceneBeingEdited) {
    // The first panel loses its subject in the first scene only.
    const SmartLayout shaped = layout();
    std::vector<SmartPanel> lost = shaped.panels;
    // The flag of the second sample is false. It stands at 1, which is also where the playhead
    // looks first.
    lost[0].samples = CowVector<ReframeSample>{{0, 0.5, 0.5, true, std::nullopt},
                                               {1, 0.5, 0.5, false, std::nullopt}};
    // Copied from the same panels, so the two scenes differ in the samples and not in the panels'
    // IDs.
    std::vector<SmartPanel> sure = shaped.panels;
    sure[0].samples = CowVector<ReframeSample>{{2, 0.5, 0.5, true, std::nullopt}};
    // The panel list outside the scenes is passed empty: the panels are given per scene, 0 to 2
    // with the loss and 2 to 4 without it, and the playhead decides which copy the card shows.
    store(SmartLayout::make(
        {}, std::vector{SmartScene{QUuid::createUuid(), 0, 2, lost, false, {}, {}, {}},
                        SmartScene{QUuid::createUuid(), 2, 4, sure, false, {}, {}, {}}}));
    for (const auto& [at, isLost] :
         std::initializer_list<std::pair<double, bool>>{{1, true}, {3, false}}) {
        model.transport().seek(at);
        show();
        QLabel* state = inspector.cards()[0]->trackingState();
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->toolTip().startsWith(QStringLiteral("Трекер потерял")), isLost) << at;
        // Both scenes hold samples for this panel, so the button offers to continue whether or not
        // the subject was lost.
        EXPECT_EQ(inspector.cards()[0]->trackButton()->text(), QStringLiteral("Продолжить…"));
    }
}

// --- The scene list --------------------------------------------------------------------------

std::vector<SmartScene> scenes(int count) {
    std::vector<SmartScene> list;
    for (int i = 0; i < count; ++i) {
        // Scene i runs from i to i + 1, so the scenes adjoin without gaps. The test of the active
        // row also needs each scene to have its own ID.
        SmartScene scene;
        scene.start = i;
        scene.end = i + 1;
        list.push_back(scene);
    }
    return list;
}

TEST(SmartSceneListView, ItsHeightGrowsBy54UpTo140) {
    SmartSceneList list;
    // One row takes 54 and two take 108. Three would need 162 and are held at 140, yet a row is
    // still built for each scene, as the count below checks.
    for (const auto& [count, height] :
         std::initializer_list<std::pair<int, int>>{{1, 54}, {2, 108}, {3, 140}, {6, 140}}) {
        list.setScenes(scenes(count), std::nullopt);
        EXPECT_EQ(list.height(), height) << count;
        EXPECT_EQ(int(list.rows().size()), count);
    }
}

TEST(SmartSceneListView, RowsMarkTheActiveSceneAndOfferAReviewOnlyWhereAsked) {
    std::vector<SmartScene> list = scenes(3);
    // Only the middle scene asks for a review, so its neighbours show what a row looks like
    // without one, and its note takes the place of the usual tooltip.
    list[1].needsReview = true;
    list[1].note = QStringLiteral("Смена плана");
    SmartSceneList view;
    std::vector<QUuid> selected;
    std::vector<QUuid> confirmed;
    // Collecting IDs in lists shows more than a flag would: each click reports once, with its own
    // scene, and confirming does not select as well.
    view.onSelect = [&](const QUuid& id) { selected.push_back(id); };
    view.onConfirm = [&](const QUuid& id) { confirmed.push_back(id); };
    view.setScenes(list, list[2].id);
    const auto& rows = view.rows();
    EXPECT_FALSE(rows[0].isActive);
    EXPECT_TRUE(rows[2].isActive);
    EXPECT_EQ(rows[0].confirm, nullptr);
    EXPECT_EQ(rows[0].frame->findChild<QWidget*>(QStringLiteral("reviewBadge")), nullptr);
    EXPECT_EQ(rows[0].select->toolTip(), QStringLiteral("Перейти к началу сцены"));
    ASSERT_NE(rows[1].confirm, nullptr);
    EXPECT_EQ(rows[1].select->toolTip(), QStringLiteral("Смена плана"));
    // The name counts from one, so the row at index 1 is scene 2.
    EXPECT_EQ(rows[1].confirm->accessibleName(), QStringLiteral("Сцена 2 проверена"));
    rows[1].confirm->click();
    rows[0].select->click();
    EXPECT_EQ(confirmed, std::vector<QUuid>{list[1].id});
    EXPECT_EQ(selected, std::vector<QUuid>{list[0].id});

    // The same scenes without an active ID have to clear the mark left by the earlier call.
    view.setScenes(list, std::nullopt);
    for (const SmartSceneList::Row& row : view.rows())
        EXPECT_FALSE(row.isActive);
}

} // namespace
} // namespace morvane
