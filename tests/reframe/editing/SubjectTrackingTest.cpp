/*
 * Follows the tracking commands from opening the subject chooser to the stored plan, including
 * failure, cancelling and documents that change meanwhile. A run has two stages: a prepare command
 * looks for candidates and opens the chooser, then startPersonTracking either starts a tracking
 * job or places a manual key, depending on which command opened it. The fake detector and tracker
 * have gates that hold a stage in place while a test checks flags or alters the document. An
 * outcome is stored or reported only if the context it was started from is still current.
 */
#include "reframe/TrackingJobsFixture.h"

#include "editor/TimelineSelection.h"
#include "reframe/render/TrackingUnavailableError.h"

#include <cmath>

namespace morvane::test {
namespace {

// Left, top, width and height as fractions of the frame, so the centre is at 0.6, 0.5.
const SubjectBox person{0.5, 0.2, 0.2, 0.6};

VerticalReframe stackedPlan(double start, double end) {
    VerticalReframe plan = trackingPlan(start, end);
    plan.stackedLayout = StackedLayout{};
    return plan;
}

// Replaces the manual ranges with a single one from the key to the end of the plan. The plan is
// taken by value, so the caller's copy is untouched.
VerticalReframe withKeyAt(VerticalReframe plan, double at) {
    ManualReframeRange range;
    range.start = at;
    range.end = plan.end;
    range.keys = {ManualReframeKey{QUuid::createUuid(), at, 0.5, 0.5, true, {}}};
    plan.manualRanges = {range};
    return plan;
}

// Configuring needs a scope of at least 0.25 s: 0.24 fails and exactly 0.25 passes. Continuing and
// correcting need a plan with the playhead before OUT, and continuing also needs room before the
// next manual key. With a key at 2, the playhead at 1.8 leaves 0.2 s, which is too little, while
// 1.5 leaves 0.5 s. A layout of two halves rules out all three.
TEST_F(TrackingJobsTest, TheEnableRulesFollowTheScopeThePlanAndTheCursor) {
    struct Case {
        const char* name;
        double in, out, cursor;
        std::optional<VerticalReframe> plan;
        // Expected answers for starting a tracking, continuing from the playhead and placing a
        // manual key, in this order.
        bool configure, next, correct;
    };
    const std::vector<Case> cases = {
        {"a scope of 0.24 s", 1, 1.24, 1.1, std::nullopt, false, false, false},
        {"a scope of exactly 0.25 s", 1, 1.25, 1.1, std::nullopt, true, false, false},
        {"two halves", 0, 4, 1, stackedPlan(0, 4), false, false, false},
        {"a plan, the cursor inside", 0, 4, 1, trackingPlan(0, 4), true, true, true},
        {"the cursor at OUT", 0, 3, 3, trackingPlan(0, 3), true, false, false},
        {"the next key 0.2 s away", 0, 4, 1.8, withKeyAt(trackingPlan(0, 4), 2), true, false, true},
        {"the next key 0.5 s away", 0, 4, 1.5, withKeyAt(trackingPlan(0, 4), 2), true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        range(c.in, c.out, c.cursor);
        setPlan(c.plan);
        settle();
        EXPECT_EQ(tracking().canConfigureTracking(), c.configure);
        EXPECT_EQ(tracking().canContinueTracking(), c.next);
        EXPECT_EQ(tracking().canCorrectVerticalTracking(), c.correct);
    }
}

TEST_F(TrackingJobsTest, AFirstTrackingMakesThePlanOfTheScopeAsOneUndoStep) {
    people.detector->people = {person};
    people.tracker->reports = {0.6, 0.2};
    // Closed before the job starts, so the tracker cannot finish before the flags and the progress
    // have been checked.
    people.tracker->gate.close();
    range(0.5, 3.5, 2);
    tracking().prepareTrackingSetup();
    // Preparing moves the playhead from 2 to IN, because tracking starts at the beginning of the
    // scope.
    EXPECT_EQ(model.currentTime, 0.5);
    expectChooser();
    EXPECT_EQ(tracking().trackingSetup.get()->candidates, std::vector<SubjectBox>{person});
    EXPECT_EQ(tracking().trackingSetupTitle(), "Отслеживание объекта 9:16");
    EXPECT_DOUBLE_EQ(tracking().trackingAnalysisDuration(), 3);

    tracking().startPersonTracking(person);
    EXPECT_FALSE(tracking().showsTrackingSetup);
    EXPECT_TRUE(tracking().isTrackingPerson);
    EXPECT_EQ(model.operationText.get(), "Отслеживаю объект…");
    // A lower report after a higher one never moves the progress back.
    ASSERT_TRUE(waitUntil([&] { return people.tracker->gate.isWaiting(); }));
    // Reports arrive through the event loop; running it gives the lower 0.2 a chance to show up if
    // it were accepted.
    runEventsFor(50);
    EXPECT_DOUBLE_EQ(model.progress, 0.6);
    people.tracker->gate.release();
    settleJobs();

    ASSERT_TRUE(plan());
    EXPECT_DOUBLE_EQ(plan()->start, 0.5);
    EXPECT_DOUBLE_EQ(plan()->end, 3.5);
    EXPECT_EQ(plan()->outputWidth, 720);
    EXPECT_EQ(plan()->subject, person);
    // The request must be gone once the job has ended, or the next command would find a stale one.
    EXPECT_FALSE(tracking().trackingRequest());
    EXPECT_FALSE(model.alert->has_value());
    const std::vector<ObjectTracker::Request> asked = people.tracker->takenRequests();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].url, source);
    expectUndoRoundTrip(std::nullopt);
}

// The playhead at 3 is in the piece without a plan. The new child takes 1080 from the montage
// plan, where a first tracking without a montage gives 720, so the pieces share one output width.
TEST_F(TrackingJobsTest, AChildOfAWideMontageTakesItsWidth) {
    VerticalReframe root = montage({{0, 2, trackingPlan(0, 2)}, {2, 4, std::nullopt}});
    root.outputWidth = 1080;
    range(0, 4, 3);
    setPlan(root);
    people.detector->people = {person};
    tracking().prepareTrackingSetup();
    expectChooser();
    tracking().startPersonTracking(person);
    settleJobs();
    ASSERT_TRUE(plan() && plan()->timelinePlans);
    const std::optional<VerticalReframe>& child = (*plan()->timelinePlans)[1].plan;
    ASSERT_TRUE(child);
    EXPECT_EQ(child->outputWidth, 1080);
    EXPECT_EQ((*plan()->timelinePlans)[0].plan, trackingPlan(0, 2));
}

TEST_F(TrackingJobsTest, ARepairToThePlansEndKeepsTheTrackedPiecesEnd) {
    range(0, 4, 2);
    setPlan(trackingPlan(0, 4));
    // The fake path ends at 0.25 and the old one at 0.7. The limit of 0.3 checked below lies
    // between them and tells which path reached the end.
    people.tracker->fromX = 0.2;
    people.tracker->toX = 0.25;
    tracking().prepareTrackingContinuation();
    expectChooser();
    EXPECT_TRUE(tracking().isContinuingTracking());
    tracking().startPersonTracking(person);
    EXPECT_EQ(model.operationText.get(), "Продолжаю путь от текущего кадра…");
    settleJobs();
    ASSERT_TRUE(plan());
    const CowVector<ReframeSample>& samples = plan()->samples;
    ASSERT_FALSE(samples.empty());
    EXPECT_DOUBLE_EQ(samples.back().time, 4);
    // The path stays on the tracked subject instead of returning to the old 0.7.
    EXPECT_LT(samples.back().centerX, 0.3);
    // The continuation is also recorded in the plan as one repair, beside the changed samples.
    ASSERT_TRUE(plan()->trackingRepairs);
    EXPECT_EQ(plan()->trackingRepairs->size(), 1u);
    expectUndoRoundTrip(trackingPlan(0, 4));
}

// Without an object tracker the following actions say that following is not available, not
// that a frame could not be read; the plan stays as it was.
TEST_F(TrackingJobsTest, TrackingWithoutAnObjectTrackerSaysItIsNotAvailable) {
    // The detector stays, so the chooser still opens; the missing object tracker shows up once
    // tracking starts.
    tracking().setPersonTracker(
        std::make_shared<const PersonTrackingService>(people.detector, nullptr));
    struct Case {
        const char* name;
        std::optional<VerticalReframe> plan;
        // The two cases differ in the command that opens the chooser, so it is kept as a pointer
        // to a member function.
        void (VerticalTrackingEditing::*command)();
    };
    for (const Case& c : {Case{"from the scope's start", std::nullopt,
                               &VerticalTrackingEditing::prepareTrackingSetup},
                          Case{"on from the cursor", trackingPlan(0, 4),
                               &VerticalTrackingEditing::prepareTrackingContinuation}}) {
        SCOPED_TRACE(c.name);
        range(0, 4, 1);
        setPlan(c.plan);
        (tracking().*c.command)();
        expectChooser();
        tracking().startPersonTracking(person);
        settleJobs();
        EXPECT_EQ(alertTitle(), "Отслеживание не выполнено");
        ASSERT_TRUE(model.alert->has_value());
        EXPECT_EQ(model.alert.get()->message, TrackingUnavailableError().errorDescription());
        EXPECT_NE(model.alert.get()->message,
                  MorvaneError(MorvaneError::Case::frameUnavailable).errorDescription());
        EXPECT_EQ(plan(), c.plan);
        // Without dismissing, the second case could pass on the alert left by the first.
        model.dismissAlert(model.alert.get()->id);
    }
}

// A manual key takes the centre of the chosen box: 0.5 + 0.2 / 2 = 0.6 across and 0.3 + 0.4 / 2 =
// 0.5 down. It is stored at once without a job, opens a range at the playhead, selects that range
// and turns manual editing on.
TEST_F(TrackingJobsTest, AManualKeyOpensItsRangeAndAnUnplaceableKeyAlerts) {
    range(0, 4, 1);
    setPlan(trackingPlan(0, 4));
    people.detector->people = {person};
    tracking().prepareManualTrackingCorrection();
    expectChooser();
    EXPECT_EQ(tracking().trackingSetupTitle(), "Ручной ключ кадрирования");
    tracking().startPersonTracking(SubjectBox{0.5, 0.3, 0.2, 0.4});
    EXPECT_FALSE(model.isWorking());
    ASSERT_TRUE(plan());
    ASSERT_EQ(plan()->manualRanges.size(), 1u);
    // Refers into the current plan, so it is used up before the undo round trip replaces that
    // plan.
    const ManualReframeRange& made = plan()->manualRanges.front();
    EXPECT_DOUBLE_EQ(made.start, 1);
    ASSERT_EQ(made.keys.size(), 1u);
    EXPECT_DOUBLE_EQ(made.keys[0].centerX, 0.6);
    EXPECT_DOUBLE_EQ(made.keys[0].centerY, 0.5);
    EXPECT_EQ(model.selectedTimelineID(TimelineSelection::Kind::manualRange), made.id);
    EXPECT_TRUE(vertical().isEditingManualReframe);
    expectUndoRoundTrip(trackingPlan(0, 4));

    // A plan that starts after the cursor cannot take a key there: nothing is recorded.
    range(0, 4, 0.5);
    setPlan(trackingPlan(1, 4));
    const std::size_t steps = model.undoCount();
    tracking().prepareManualTrackingCorrection();
    expectChooser();
    tracking().startPersonTracking(person);
    EXPECT_EQ(alertTitle(), "Не удалось сохранить ручной ключ");
    EXPECT_EQ(plan(), trackingPlan(1, 4));
    EXPECT_EQ(model.undoCount(), steps);
    // The failed attempt still ends its request, so nothing stays pending after the alert.
    EXPECT_FALSE(tracking().trackingRequest());
}

TEST_F(TrackingJobsTest, AStalePreparationOpensNothing) {
    range(0, 4, 1);
    // Holds the preparation inside the detector, so the document can change before the frame is
    // delivered.
    people.detector->gate.close();
    tracking().prepareTrackingSetup();
    ASSERT_TRUE(waitUntil([&] { return people.detector->gate.isWaiting(); }));
    // The document changes under the preparation: its frame is dropped without a word.
    model.storeInPoint(0.5);
    people.detector->gate.release();
    // The flag going down is the sign that the outdated result has arrived and been dropped;
    // checking earlier would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return !tracking().isPreparingTracking; }));
    EXPECT_FALSE(tracking().showsTrackingSetup);
    EXPECT_FALSE(model.alert->has_value());

    // A preparation replaced by a dismissal opens nothing either.
    range(0, 4, 1);
    people.detector->gate.close();
    tracking().prepareTrackingSetup();
    ASSERT_TRUE(waitUntil([&] { return people.detector->gate.isWaiting(); }));
    tracking().dismissTrackingSetup();
    // Dismissing lowers the flag at once, although the detector is still waiting at its gate.
    EXPECT_FALSE(tracking().isPreparingTracking);
    people.detector->gate.release();
    // The late result leaves no trace to wait for, so events simply run for a while before
    // checking that nothing opened.
    runEventsFor(100);
    EXPECT_FALSE(tracking().showsTrackingSetup);
    EXPECT_FALSE(tracking().trackingRequest());
}

TEST_F(TrackingJobsTest, ATrackerFailureAlertsOnlyWhileTheJobIsCurrent) {
    range(0, 4, 1);
    // The failure stays set on the fake tracker, so the second run below fails in the same way.
    people.tracker->failure = MorvaneError::Case::frameUnavailable;
    tracking().prepareTrackingSetup();
    expectChooser();
    tracking().startPersonTracking(person);
    settleJobs();
    EXPECT_EQ(alertTitle(), "Отслеживание не выполнено");
    EXPECT_EQ(model.alert.get()->message,
              MorvaneError(MorvaneError::Case::frameUnavailable).errorDescription());
    EXPECT_FALSE(plan());
    // Clears the first alert, so that an alert seen later could only come from the second run.
    model.dismissAlert(model.alert.get()->id);

    // The same failure after the range moved is dropped quietly; the flags still go down.
    people.tracker->gate.close();
    tracking().prepareTrackingSetup();
    expectChooser();
    tracking().startPersonTracking(person);
    ASSERT_TRUE(waitUntil([&] { return people.tracker->gate.isWaiting(); }));
    // OUT moves from 4 to 3.5 while the job runs, which makes the job's context outdated before it
    // fails.
    model.storeOutPoint(3.5);
    people.tracker->gate.release();
    ASSERT_TRUE(waitUntil([&] { return !tracking().isTrackingPerson; }));
    EXPECT_FALSE(model.alert->has_value());
    EXPECT_FALSE(tracking().trackingRequest());
}

TEST_F(TrackingJobsTest, CancellingTrackingShowsNothingAndKeepsThePlan) {
    range(0, 4, 1);
    setPlan(trackingPlan(0, 4));
    people.tracker->gate.close();
    tracking().prepareTrackingSetup();
    expectChooser();
    tracking().startPersonTracking(person);
    ASSERT_TRUE(waitUntil([&] { return people.tracker->gate.isWaiting(); }));
    // Counted after the start, so the comparison at the end covers both the cancelling and the
    // late result.
    const std::size_t steps = model.undoCount();
    tracking().cancelPersonTracking();
    // The flags and the request are cleared by the cancel itself, while the tracker is still held
    // at its gate.
    EXPECT_FALSE(tracking().isTrackingPerson);
    EXPECT_FALSE(tracking().trackingRequest());
    EXPECT_FALSE(model.isWorking());
    // Lets the cancelled job run on; whatever it delivers now must not reach the plan, the alert
    // or the undo history.
    people.tracker->gate.release();
    runEventsFor(200);
    EXPECT_FALSE(model.alert->has_value());
    EXPECT_EQ(plan(), trackingPlan(0, 4));
    EXPECT_EQ(model.undoCount(), steps);
}

// The sample at 1.5 is marked uncertain. The expected time comes from firstUncertainTime, so the
// command is checked against the plan's own rule and not a fixed number. A path without uncertain
// samples leaves the playhead at 3.5.
TEST_F(TrackingJobsTest, TheLossWarningMovesToTheFirstUncertainTime) {
    VerticalReframe lossy = trackingPlan(0, 4);
    lossy.samples = CowVector<ReframeSample>{{0, 0.3, 0.5, true, std::nullopt},
                                             {1.5, 0.4, 0.5, false, std::nullopt},
                                             {2.5, 0.5, 0.5, true, std::nullopt},
                                             {4, 0.7, 0.5, true, std::nullopt}};
    range(0, 4, 3.5);
    setPlan(lossy);
    settle();
    const std::optional<double> first = lossy.firstUncertainTime(0, 4);
    ASSERT_TRUE(first);
    tracking().showTrackingLoss();
    EXPECT_DOUBLE_EQ(model.currentTime, *first);

    setPlan(trackingPlan(0, 4));
    settle();
    model.transport().seek(3.5);
    tracking().showTrackingLoss();
    EXPECT_DOUBLE_EQ(model.currentTime, 3.5);
}

} // namespace
} // namespace morvane::test
