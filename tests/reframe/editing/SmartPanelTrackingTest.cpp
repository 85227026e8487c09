/*
 * Tests tracking and manual keys for one panel of a layout with scenes. Preparing a panel opens
 * the chooser for a person, and startPersonTracking then either starts the tracker or writes a
 * manual key, depending on which preparation came first. Both scenes hold the same panels with the
 * same ids, so the playhead decides which scene changes, and the tests check that the other one
 * stays as it was.
 */
#include "reframe/TrackingJobsFixture.h"

#include "editor/TimelineSelection.h"
#include "reframe/editing/SmartLayoutEdits.h"

namespace morvane::test {
namespace {

// The box the detector reports; some tests also pass it back as the person chosen.
const SubjectBox person{0.3, 0.2, 0.2, 0.5};

class SmartPanelTrackingTest : public TrackingJobsTest {
protected:
    void SetUp() override {
        TrackingJobsTest::SetUp();
        range(0, 4, 1);
        people.detector->people = {person};
        camera.webcamGroupID = QUuid::createUuid();
        // One manual range of 0.5–2 with a single key at 0.5, inside the first scene. Having just
        // one key lets a test remove the last one.
        ManualReframeRange keys;
        keys.start = 0.5;
        keys.end = 2;
        keys.keys = {ManualReframeKey{QUuid::createUuid(), 0.5, 0.4, 0.5, true, {}}};
        camera.manualRanges = std::vector{keys};
        const std::vector<SmartPanel> panels =
            SmartLayout::arranged({hero, camera}, std::nullopt, std::nullopt).panels;
        // The arranged panels replace the members, so that a panel of the plan can be compared
        // with them as a whole.
        hero = panels[0];
        camera = panels[1];
        first.start = 0;
        first.end = 2;
        first.panels = panels;
        second.start = 2;
        second.end = 4;
        second.panels = panels;
        StackedLayout stacked;
        stacked.smart = SmartLayout::make({}, std::vector{first, second});
        setPlan(VerticalReframe::stacked(0, 4, 1920, 1080, 720, stacked));
    }

    const SmartScene& sceneOfPlan(std::size_t index) const {
        return (*plan()->stackedLayout->smart->scenes)[index];
    }

    SmartPanel hero = SmartLayoutEdits::newPanel(QStringLiteral("Герой 1"));
    SmartPanel camera = SmartLayoutEdits::newPanel(QStringLiteral("Вебкамера"));
    SmartScene first;
    SmartScene second;
};

TEST_F(SmartPanelTrackingTest, AWebcamPanelIsNeverTrackedButItsKeysCanGo) {
    EXPECT_TRUE(tracking().canTrackSmartPanel(hero.id));
    EXPECT_FALSE(tracking().canTrackSmartPanel(camera.id));
    tracking().prepareSmartPanelTracking(camera.id);
    tracking().prepareSmartPanelManualCorrection(camera.id);
    EXPECT_FALSE(tracking().isPreparingTracking);
    // Both calls above are refused for a camera panel: neither leaves a preparation running or a
    // request behind.
    EXPECT_FALSE(tracking().trackingRequest());

    // Removing the only key of the only range leaves no ranges at all.
    const std::optional<VerticalReframe> before = plan();
    tracking().removeSmartPanelManualKey(camera.id, QUuid::createUuid());
    EXPECT_EQ(plan(), before);
    tracking().removeSmartPanelManualKey(camera.id, (*camera.manualRanges)[0].keys[0].id);
    EXPECT_FALSE(sceneOfPlan(0).panels[1].manualRanges);
    // The second scene holds the same key under the same panel id and keeps it, because the
    // playhead is in the first scene.
    EXPECT_EQ(sceneOfPlan(1).panels[1], camera);
    expectUndoRoundTrip(before);
}

TEST_F(SmartPanelTrackingTest, NearASceneEndOnlyAManualKeyIsOffered) {
    // The scene ends at 2, so only 0.2 s are left, too little to track. A manual key needs just
    // one moment and is still allowed.
    model.transport().seek(1.8);
    EXPECT_FALSE(tracking().canTrackSmartPanel(hero.id));
    tracking().prepareSmartPanelTracking(hero.id);
    EXPECT_FALSE(tracking().isPreparingTracking);

    const QUuid selected = QUuid::createUuid();
    // Makes a selection beforehand, so that a key taking it over would show.
    model.setSelectedTimelineID(selected, TimelineSelection::Kind::manualRange);
    tracking().prepareSmartPanelManualCorrection(hero.id);
    expectChooser();
    EXPECT_EQ(tracking().trackingSetupTitle(), "Коррекция: Герой 1");
    const std::optional<VerticalReframe> before = plan();
    // After the preparation for a correction, the chosen box becomes a key and starts no tracker.
    // The key lies at the playhead and takes the middle of the box: 0.6 + 0.2 / 2 = 0.7.
    tracking().startPersonTracking(SubjectBox{0.6, 0.2, 0.2, 0.4});
    const SmartPanel& keyed = sceneOfPlan(0).panels[0];
    ASSERT_TRUE(keyed.manualRanges);
    ASSERT_EQ(keyed.manualRanges->size(), 1u);
    EXPECT_DOUBLE_EQ((*keyed.manualRanges)[0].keys[0].time, 1.8);
    EXPECT_DOUBLE_EQ((*keyed.manualRanges)[0].keys[0].centerX, 0.7);
    EXPECT_EQ(sceneOfPlan(1).panels[0], hero);
    // A panel's key never moves the timeline selection.
    EXPECT_EQ(model.selectedTimelineID(TimelineSelection::Kind::manualRange), selected);
    expectUndoRoundTrip(before);
}

TEST_F(SmartPanelTrackingTest, TrackingFromTheSceneStartStaysInThatScene) {
    model.transport().seek(3);
    people.tracker->gate.close();
    // With false the tracking begins at the start of the scene and not at the playhead: it stands
    // at 3, yet the request covers 2–4.
    tracking().prepareSmartPanelTracking(hero.id, false);
    expectChooser();
    ASSERT_TRUE(tracking().trackingRequest());
    EXPECT_DOUBLE_EQ(tracking().trackingRequest()->start, 2);
    EXPECT_DOUBLE_EQ(tracking().trackingRequest()->end, 4);
    EXPECT_EQ(tracking().trackingSetupTitle(), "Отслеживание: Герой 1");
    const std::optional<VerticalReframe> before = plan();
    tracking().startPersonTracking(person);
    people.tracker->gate.release();
    settleJobs();
    EXPECT_FALSE(model.alert->has_value());
    const SmartPanel& tracked = sceneOfPlan(1).panels[0];
    EXPECT_FALSE(tracked.samples.empty());
    // The subject time is the start of the request, 2, and not the playhead position.
    EXPECT_EQ(tracked.subjectTime, 2);
    EXPECT_EQ(sceneOfPlan(0).panels[0], hero);
    expectUndoRoundTrip(before);

    // Clearing the keys keeps the tracked path.
    model.transport().seek(3);
    tracking().prepareSmartPanelManualCorrection(hero.id);
    expectChooser();
    tracking().startPersonTracking(person);
    ASSERT_TRUE(sceneOfPlan(1).panels[0].manualRanges);
    // A copy, not a reference, since clearing the keys changes the plan it is compared with.
    const CowVector<ReframeSample> path = sceneOfPlan(1).panels[0].samples;
    tracking().clearSmartPanelManualKeys(hero.id);
    EXPECT_FALSE(sceneOfPlan(1).panels[0].manualRanges);
    EXPECT_EQ(sceneOfPlan(1).panels[0].samples, path);
}

TEST_F(SmartPanelTrackingTest, SelectingAKeyMovesThePlayheadWithoutAnUndoStep) {
    const std::size_t steps = model.undoCount();
    // Shows another section first, so that the switch to the vertical one can be seen.
    model.showInspectorSection(InspectorSection::file);
    tracking().selectSmartPanelManualKey(camera.id, (*camera.manualRanges)[0].keys[0].id);
    // The playhead goes to the time of the key, 0.5.
    EXPECT_DOUBLE_EQ(model.currentTime, 0.5);
    EXPECT_EQ(model.activeInspectorKey.get(), InspectorSection::vertical);
    EXPECT_EQ(model.undoCount(), steps);
}

} // namespace
} // namespace morvane::test
