/*
 * Checks the manual edits of a smart layout: adding, removing and moving panels, sharing the
 * height between the bands, and choosing the webcam layout. An edit works on the layout in force
 * at the editing time, which is that of the scene there, or the layout-wide one if there are no
 * scenes. Many tests compare the undo count before and after, since a refused edit must leave no
 * step behind. The last test calls the SmartLayoutEdits functions directly, without a model, to
 * pin how a scene is read out and written back.
 */
#include "document/FeatureTable.h"
#include "reframe/VerticalEditingFixture.h"

#include "reframe/editing/SmartLayoutEdits.h"

#include <cmath>

namespace morvane {
namespace {

class SmartLayoutEditing : public test::VerticalEditingTest {
protected:
    // Choosing the smart mode is what puts a layout into the plan. The assertion guards the
    // helpers and tests below, which dereference that layout unchecked; if it fails, the test body
    // does not run.
    void SetUp() override {
        VerticalEditingTest::SetUp();
        range(0, 4, 1);
        vertical().setVerticalLayoutMode(VerticalLayoutMode::smart);
        ASSERT_TRUE(smart());
    }

    // The layout as stored in the plan, scenes included, whereas activeSmartLayout gives the one
    // in force at the editing time. This is a reference into the plan, so a test that compares
    // states copies the layout before it edits.
    const std::optional<SmartLayout>& smart() const { return plan()->stackedLayout->smart; }

    QStringList titles() {
        QStringList names;
        // The local copy owns the panels for the whole loop, whatever activeSmartLayout returns.
        const SmartLayout inForce = *vertical().activeSmartLayout();
        for (const SmartPanel& panel : inForce.panels)
            names << panel.title;
        return names;
    }

    // Three scenes 0–1, 1–2.5 and 2.5–4, each with two panels of its own (or a gap at 1–2.5).
    void threeScenes(bool withGap = false) {
        SmartLayout layout = *smart();
        std::vector<SmartScene> scenes;
        for (const auto& [start, end] :
             std::initializer_list<std::pair<double, double>>{{0, 1}, {1, 2.5}, {2.5, 4}}) {
            // With the gap there are only two scenes, so index 1 is then the scene 2.5–4.
            if (withGap && start == 1.0)
                continue;
            SmartScene scene;
            scene.start = start;
            scene.end = end;
            scene.panels = SmartLayoutEdits::initialSmartLayout().panels;
            scenes.push_back(scene);
        }
        layout.scenes = scenes;
        // The layout-wide panels mirror the first scene. Edits keep this rule too, as the test of
        // the scenes below shows, so the starting plan has to obey it.
        layout.panels = scenes.front().panels;
        StackedLayout halves = *plan()->stackedLayout;
        halves.smart = layout;
        VerticalReframe withScenes = *plan();
        withScenes.stackedLayout = halves;
        setPlan(withScenes);
    }
};

TEST_F(SmartLayoutEditing, PanelsAreAddedUpToSixAndNumberedByTheirCount) {
    const std::size_t steps = model.undoCount();
    const std::optional<VerticalReframe> two = plan();
    vertical().addSmartPanel();
    EXPECT_EQ(titles(), (QStringList{"Герой 1", "Герой 2", "Область 3"}));
    expectUndoRoundTrip(two);
    // The round trip above ends with the added panel back in place, so index 1 of three is removed
    // here. Two panels remain, and the next one added is again the third.
    vertical().removeSmartPanel(vertical().activeSmartLayout()->panels[1].id);
    vertical().addSmartPanel();
    EXPECT_EQ(titles(), (QStringList{"Герой 1", "Область 3", "Область 3"}))
        << "the number counts the panels, it does not look at the titles";
    // Adding, removing and adding make three steps; the undo and redo of the round trip leave none
    // of their own.
    EXPECT_EQ(model.undoCount(), steps + 3);

    const SmartPanel added = vertical().activeSmartLayout()->panels[2];
    // A new panel starts with the whole source picture fitted into its band.
    EXPECT_EQ(added.fit, SmartFitMode::fit);
    EXPECT_EQ(added.source, (SubjectBox{0, 0, 1, 1}));
    while (vertical().activeSmartLayout()->panels.size() < 6)
        vertical().addSmartPanel();
    EXPECT_EQ(titles().back(), "Область 6");
    // Six panels are the limit: the seventh call must change neither the panels nor the undo
    // count.
    const std::size_t full = model.undoCount();
    vertical().addSmartPanel();
    EXPECT_EQ(vertical().activeSmartLayout()->panels.size(), 6u);
    EXPECT_EQ(model.undoCount(), full);
}

TEST_F(SmartLayoutEditing, RemovingAndMovingRefuseWhatTheyCannotDo) {
    const SmartLayout before = *vertical().activeSmartLayout();
    const std::size_t steps = model.undoCount();
    vertical().removeSmartPanel(QUuid::createUuid());
    // There are two panels, so the first cannot go further up and the second cannot go further
    // down.
    vertical().moveSmartPanel(before.panels[0].id, -1);
    vertical().moveSmartPanel(before.panels[1].id, +1);
    vertical().moveSmartPanel(QUuid::createUuid(), +1);
    EXPECT_EQ(model.undoCount(), steps) << "an unknown id or a move out of range changes nothing";
    EXPECT_EQ(*vertical().activeSmartLayout(), before);

    vertical().moveSmartPanel(before.panels[1].id, -1);
    const SmartLayout moved = *vertical().activeSmartLayout();
    EXPECT_EQ(moved.panels[0].id, before.panels[1].id);
    // The bands belong to the places, not to the panels: the panel moved to the top takes over the
    // upper half.
    EXPECT_EQ(moved.panels[0].destination, (SubjectBox{0, 0, 1, 0.5}));

    vertical().removeSmartPanel(moved.panels[0].id);
    ASSERT_EQ(vertical().activeSmartLayout()->panels.size(), 1u);
    // After a removal the remaining panels share the frame anew, so a single one fills it.
    EXPECT_EQ(vertical().activeSmartLayout()->panels[0].destination, (SubjectBox{0, 0, 1, 1}));
    const std::size_t single = model.undoCount();
    vertical().removeSmartPanel(vertical().activeSmartLayout()->panels[0].id);
    EXPECT_EQ(model.undoCount(), single) << "the last panel stays";
}

TEST_F(SmartLayoutEditing, TheBalanceSetsTheTopBandWithinItsLimits) {
    // The fraction is 0.5 plus a hundredth of the balance, held within 0.2–0.8. A balance of 10
    // gives 0.6, while 40 would give 0.9 and stops at 0.8, and −100 would give −0.5 and stops at
    // 0.2. The case of 10 comes last because the checks after the loop expect its 0.6 to be still
    // in force.
    const struct {
        double balance;
        double fraction;
    } cases[]{{40, 0.8}, {-100, 0.2}, {0, 0.5}, {10, 0.6}};
    for (const auto& each : cases) {
        vertical().setSmartTopBalance(each.balance);
        EXPECT_NEAR(*smart()->topFraction, each.fraction, 1e-12) << each.balance;
    }
    const std::size_t steps = model.undoCount();
    // NaN compares false with both limits, so limiting alone would let it through. Infinity is
    // refused as well and not held to 0.8: the fraction stays 0.6.
    vertical().setSmartTopBalance(std::nan(""));
    vertical().setSmartTopBalance(INFINITY);
    EXPECT_EQ(model.undoCount(), steps);
    EXPECT_NEAR(*smart()->topFraction, 0.6, 1e-12);
}

TEST_F(SmartLayoutEditing, ThePrimaryBandKeepsItsHeightOnTheOtherSide) {
    vertical().setSmartLayout(SmartLayoutEdits::webcamPreset());
    EXPECT_TRUE(smart()->resolvedPrimaryOnTop());
    EXPECT_NEAR(smart()->resolvedTopFraction(), 0.35, 1e-12);
    const std::size_t steps = model.undoCount();
    // Moving the primary band to the bottom turns the top fraction from 0.35 into 1 − 0.35 = 0.65,
    // so the primary panel keeps its height of 0.35.
    vertical().setSmartPrimaryOnTop(false);
    EXPECT_EQ(smart()->primaryOnTop, false);
    EXPECT_NEAR(*smart()->topFraction, 0.65, 1e-12);
    EXPECT_NEAR(smart()->panels[0].destination.height, 0.35, 1e-12);
    // Setting the side it already has records nothing, so the two calls make one step.
    vertical().setSmartPrimaryOnTop(false);
    EXPECT_EQ(model.undoCount(), steps + 1);
}

TEST_F(SmartLayoutEditing, WithScenesOnlyTheSceneAtTheEditingTimeChanges) {
    threeScenes();
    const SmartLayout before = *smart();
    // The time 2 lies in the scene 1–2.5, which has index 1.
    model.transport().seek(2);
    vertical().addSmartPanel();
    EXPECT_EQ((*smart()->scenes)[1].panels.size(), 3u);
    EXPECT_EQ((*smart()->scenes)[0], (*before.scenes)[0]);
    EXPECT_EQ((*smart()->scenes)[2], (*before.scenes)[2]);
    EXPECT_EQ(smart()->panels, before.panels) << "a later scene leaves the layout-wide panels";

    model.transport().seek(0.5);
    // At 0.5 the first scene is edited: 0.5 + 20 / 100 = 0.7. Being the first, it passes its
    // values on to the layout-wide ones.
    vertical().setSmartTopBalance(20);
    EXPECT_NEAR(*(*smart()->scenes)[0].topFraction, 0.7, 1e-12);
    EXPECT_NEAR(*smart()->topFraction, 0.7, 1e-12) << "the first scene updates the layout too";
    EXPECT_EQ(smart()->panels, (*smart()->scenes)[0].panels);

    const QUuid third = (*smart()->scenes)[2].id;
    // A scene id overrides the playhead. It stands at 0.5, yet the third scene gets the preset,
    // and the playhead moves to the start of that scene.
    vertical().setSmartLayout(SmartLayoutEdits::webcamPreset(), third);
    EXPECT_EQ(model.currentTime.get(), 2.5);
    EXPECT_EQ((*smart()->scenes)[2].panels[0].title, "Вебкамера");
    EXPECT_TRUE(model.checkInvariants().isEmpty());
}

TEST_F(SmartLayoutEditing, AGapBetweenScenesOnlySetsTheNotice) {
    threeScenes(true);
    // The time 2 falls into the missing scene 1–2.5. The edit must not fall back on the
    // layout-wide panels or on a neighbouring scene.
    model.transport().seek(2);
    const std::optional<VerticalReframe> before = plan();
    const std::size_t steps = model.undoCount();
    vertical().addSmartPanel();
    EXPECT_EQ(plan(), before);
    EXPECT_EQ(model.undoCount(), steps);
    EXPECT_EQ(model.currentTime.get(), 2);
    EXPECT_EQ(vertical().smartLayoutNotice.get(),
              QStringLiteral("Для этой позиции ещё нет сцены. Выберите сцену или повторите "
                             "анализ диапазона."));
}

TEST_F(SmartLayoutEditing, TheWebcamLayoutFollowsTheWebcamPiecesOrUsesThePreset) {
    VideoMediaOverlay disabled;
    disabled.sourcePath = QStringLiteral("/tmp/webcam.mp4");
    disabled.start = 1;
    disabled.end = 3;
    disabled.sourceDuration = 10;
    disabled.webcamGroupID = QUuid::createUuid();
    disabled.enabled = false;
    // Stores the whole list of overlays, so the enabled piece further down replaces this one and
    // does not join it.
    model.storeSelectionValue(FeatureTable::entry<VideoMediaOverlay>(),
                              CowVector<VideoMediaOverlay>{disabled});
    vertical().configureWebcamLayout();
    ASSERT_EQ(smart()->panels.size(), 2u) << "a disabled piece does not count";
    EXPECT_EQ(smart()->panels[0].title, "Вебкамера");
    EXPECT_EQ(smart()->panels[0].source, (SubjectBox{0, 0, 0.3, 0.35}));
    // The preset gives the camera the top 0.35 of the height and the main picture the 0.65 below
    // it.
    EXPECT_EQ(smart()->panels[1].destination, (SubjectBox{0, 0.35, 1, 0.65}));
    EXPECT_FALSE(smart()->scenes);
    EXPECT_FALSE(vertical().smartLayoutNotice->has_value());

    VideoMediaOverlay piece = disabled;
    piece.enabled = true;
    model.storeSelectionValue(FeatureTable::entry<VideoMediaOverlay>(),
                              CowVector<VideoMediaOverlay>{piece});
    const std::optional<VerticalReframe> preset = plan();
    vertical().configureWebcamLayout();
    ASSERT_TRUE(smart()->scenes);
    // The piece covers 1–3 of the range 0–4, so its two ends split the range into three scenes:
    // 0–1, 1–3 and 3–4.
    EXPECT_EQ(smart()->scenes->size(), 3u);
    EXPECT_EQ(smart()->managedWebcamGroups, std::vector<QUuid>{*piece.webcamGroupID});
    EXPECT_EQ(vertical().smartLayoutNotice.get(), VerticalReframeEditing::webcamNotice);
    expectUndoRoundTrip(preset);
}

TEST(SmartLayoutEdits, TheLayoutInForceAndItsWriteBack) {
    SmartLayout layout = SmartLayoutEdits::initialSmartLayout();
    SmartScene first{QUuid::createUuid(), 0, 1, layout.panels, false, {}, true, 0.4};
    // This scene leaves its side and top fraction unset, while the first has true and 0.4. Values
    // leaking from one scene into another would show in the checks below.
    SmartScene second{QUuid::createUuid(), 1, 2, {layout.panels[0]}, false, {}, {}, {}};
    layout.scenes = std::vector<SmartScene>{first, second};
    layout.managedWebcamGroups = std::vector<QUuid>{QUuid::createUuid()};

    // At 1.5 the second scene is in force. What comes back is a flat layout without scenes or
    // camera groups, which is why the write-back needs the full layout as well.
    const SmartLayout inForce = SmartLayoutEdits::smartLayout(layout, 1.5);
    EXPECT_EQ(inForce.panels, second.panels);
    EXPECT_FALSE(inForce.topFraction) << "a scene's unset values are not filled in";
    EXPECT_FALSE(inForce.scenes);
    EXPECT_FALSE(inForce.managedWebcamGroups);
    // Reading at a time without a scene falls back on the layout-wide panels, whereas writing
    // there, as checked at 7 below, changes nothing.
    EXPECT_EQ(SmartLayoutEdits::smartLayout(layout, 5).panels, layout.panels);

    SmartLayout changed = inForce;
    changed.topFraction = 0.3;
    // Only the scene at 1.5 takes the new fraction. It is not the first scene, so the layout-wide
    // fraction stays, and the camera groups missing from the flat layout are kept from the full
    // one.
    const SmartLayout written = SmartLayoutEdits::replacingSmartPanels(changed, layout, 1.5);
    EXPECT_EQ((*written.scenes)[1].topFraction, 0.3);
    EXPECT_EQ(written.topFraction, layout.topFraction);
    EXPECT_EQ(written.managedWebcamGroups, layout.managedWebcamGroups);
    EXPECT_EQ(SmartLayoutEdits::replacingSmartPanels(changed, layout, 7), layout)
        << "no scene at the time keeps the layout";
    // With no layout to write into, the changed one becomes the layout as it is.
    EXPECT_EQ(SmartLayoutEdits::replacingSmartPanels(changed, std::nullopt, 1), changed);
}

} // namespace
} // namespace morvane
