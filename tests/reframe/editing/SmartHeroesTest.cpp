/*
 * Runs the jobs that find people, turn them into panels and track them, with a detector and a
 * tracker whose answers each test sets. A test stores a plan, starts a job, calls settleJobs to
 * let it finish, and then reads the plan, the notice and the undo history. The jobs are
 * asynchronous, so busy flags and operation texts are checked before settleJobs and results after
 * it. The first test needs no job: it derives the loss intervals directly from samples placed in
 * the panels.
 */
#include "reframe/TrackingJobsFixture.h"

#include "reframe/editing/SmartLayoutEdits.h"

namespace morvane::test {
namespace {

// Wraps a layout in a stacked plan with fixed size arguments, so that the plans built here differ
// only in their range and layout.
VerticalReframe smartPlan(double start, double end, SmartLayout layout) {
    StackedLayout stacked;
    stacked.smart = std::move(layout);
    return VerticalReframe::stacked(start, end, 1920, 1080, 720, stacked);
}

// Puts the samples into the panel directly, as if a tracker had already run.
SmartPanel trackedPanel(QString title, std::vector<ReframeSample> samples) {
    SmartPanel panel = SmartLayoutEdits::newPanel(std::move(title));
    panel.samples = CowVector<ReframeSample>(std::move(samples));
    return panel;
}

// Each call creates its own group id, so two panels built here do not belong to the same camera
// group.
SmartPanel webcamPanel() {
    SmartPanel panel = SmartLayoutEdits::newPanel(QStringLiteral("Вебкамера"));
    panel.webcamGroupID = QUuid::createUuid();
    return panel;
}

// A panel that has a subject box but no samples yet: the state between finding a hero and tracking
// it. The subject time says which frame the box was taken on.
SmartPanel hero(QString title, SubjectBox subject, double subjectTime) {
    SmartPanel panel = SmartLayoutEdits::newPanel(std::move(title));
    panel.subject = subject;
    panel.subjectTime = subjectTime;
    return panel;
}

// Dereferences the plan, its stacked layout and the smart layout unchecked, so all three must be
// set. The returned reference points into the argument and is good only while that plan exists
// unchanged.
const SmartLayout& smartOfPlan(const std::optional<VerticalReframe>& plan) {
    return *plan->stackedLayout->smart;
}

TEST_F(TrackingJobsTest, LossIntervalsFollowScenesPiecesAndUnconfidentSamples) {
    const SmartPanel sure = trackedPanel("A", {{0, 0.5, 0.5, true, std::nullopt}});
    // The last sample lies exactly at 4, the end of the range, and is not confident. This panel is
    // reported only if the end itself counts as part of the interval.
    const SmartPanel lostAtEnd =
        trackedPanel("B", {{0, 0.5, 0.5, true, std::nullopt}, {4, 0.5, 0.5, false, std::nullopt}});
    const SmartPanel lostEarly = trackedPanel("C", {{0.5, 0.5, 0.5, false, std::nullopt}});
    SmartScene first{QUuid::createUuid(), 0, 1.5, {lostEarly}, false, {}, {}, {}};
    SmartScene second{QUuid::createUuid(), 1.5, 4, {sure}, false, {}, {}, {}};
    // This scene starts after the end of both the range and the montage pieces, so it must add no
    // interval.
    SmartScene outside{QUuid::createUuid(), 5, 6, {lostEarly}, false, {}, {}, {}};
    struct Case {
        const char* name;
        std::optional<VerticalReframe> plan;
        std::vector<SmartTrackingLossInterval> expected;
    };
    // In the last case the first piece has no scenes and gives 0–1 as a whole. The plan of the
    // second piece runs to 6, but the piece ends at 4: the scene 1.5–4 fits in and stays, with an
    // empty set, and the scene 5–6 drops out.
    const std::vector<Case> cases = {
        {"no smart layout", trackingPlan(0, 4), {}},
        {"both ends count",
         smartPlan(0, 4, SmartLayout::make({sure, lostAtEnd})),
         {{0, 4, {lostAtEnd.id}}}},
        {"one interval per scene, an empty set too",
         smartPlan(0, 4, SmartLayout::make({}, std::vector{first, second})),
         {{0, 1.5, {lostEarly.id}}, {1.5, 4, {}}}},
        {"clipped to the pieces",
         montage({{0, 1, smartPlan(0, 1, SmartLayout::make({lostEarly}))},
                  {1, 4, smartPlan(0, 6, SmartLayout::make({}, std::vector{second, outside}))}}),
         {{0, 1, {lostEarly.id}}, {1.5, 4, {}}}},
    };
    range(0, 4, 0.5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setPlan(c.plan);
        EXPECT_EQ(smart().smartLossIntervals(), c.expected);
    }
    setPlan(smartPlan(0, 4, SmartLayout::make({}, std::vector{first, second})));
    EXPECT_EQ(smart().smartTrackingLostIDs(), std::set<QUuid>{lostEarly.id});
    // The lost ids follow the playhead. At 2 it stands in the second scene, whose panel is
    // confident, so the loss in the first scene no longer shows.
    model.transport().seek(2);
    EXPECT_TRUE(smart().smartTrackingLostIDs().empty());
}

TEST_F(TrackingJobsTest, FoundPeopleBecomeHeroesFromLeftToRight) {
    range(0, 4, 1);
    setPlan(smartPlan(0, 4, SmartLayoutEdits::initialSmartLayout()));
    const std::optional<VerticalReframe> before = plan();
    const SubjectBox middle{0.4, 0.2, 0.1, 0.5};
    const SubjectBox right{0.75, 0.2, 0.1, 0.5};
    const SubjectBox atEdge{0, 0.3, 0.1, 0.5};
    // The boxes are handed over as middle, right, edge. The order 0, 0.4, 0.75 checked below can
    // therefore come only from sorting them by x.
    people.detector->people = {middle, right, atEdge};
    smart().findSmartSubjects();
    EXPECT_TRUE(smart().isPreparingSmartLayout);
    EXPECT_EQ(model.operationText.get(), "Ищу людей в стартовом кадре…");
    // The search looks at the first frame of the range, so the playhead is expected at 0 as soon
    // as the job has started.
    EXPECT_EQ(model.currentTime, 0);
    settleJobs();

    const std::vector<SmartPanel>& panels = smartOfPlan(plan()).panels;
    ASSERT_EQ(panels.size(), 3u);
    EXPECT_EQ(panels[0].title, "Герой 1");
    EXPECT_EQ(panels[1].title, "Герой 2");
    EXPECT_EQ(panels[2].title, "Герой 3");
    EXPECT_EQ(panels[0].subject, atEdge);
    EXPECT_EQ(panels[1].subject, middle);
    EXPECT_EQ(panels[2].subject, right);
    EXPECT_EQ(panels[1].subjectTime, 0);
    // The box at the left edge keeps its widened width.
    EXPECT_DOUBLE_EQ(panels[0].source.x, 0);
    // The box width 0.1 grows by 0.035 on each side to 0.17. At the left edge the start would be
    // −0.035; it moves to 0 and the width is not cut to 0.135.
    EXPECT_DOUBLE_EQ(panels[0].source.width, 0.17);
    EXPECT_DOUBLE_EQ(panels[1].source.x, 0.4 - 0.035);
    EXPECT_EQ(vertical().smartLayoutNotice.get(),
              "Добавлено героев: 3. Проверьте области, уберите лишних и выберите приоритет.");
    expectUndoRoundTrip(before);
}

TEST_F(TrackingJobsTest, EightPeopleFillTheLayoutAfterItsWebcam) {
    range(0, 4, 1);
    const SmartPanel camera = webcamPanel();
    setPlan(smartPlan(0, 4,
                      SmartLayout::arranged({camera, SmartLayoutEdits::newPanel("Область")},
                                            std::nullopt, std::nullopt)));
    // Eight boxes from x = 0.02 in steps of 0.12. The last one spans 0.86–0.94, so all of them lie
    // inside the frame.
    for (int k = 0; k < 8; ++k)
        people.detector->people.push_back(SubjectBox{0.02 + 0.12 * k, 0.3, 0.08, 0.4});
    smart().findSmartSubjects();
    settleJobs();
    const std::vector<SmartPanel>& panels = smartOfPlan(plan()).panels;
    // The camera keeps the first place, the ordinary panel gives way, and the five places left go
    // to the leftmost people. The last panel is thus the fifth person, at 0.02 + 0.12 × 4 = 0.5.
    ASSERT_EQ(panels.size(), 6u);
    EXPECT_EQ(panels[0].id, camera.id);
    EXPECT_EQ(panels[5].title, "Герой 5");
    EXPECT_DOUBLE_EQ(panels[5].subject->x, 0.02 + 0.12 * 4);
    EXPECT_EQ(vertical().smartLayoutNotice.get(),
              "Найдено 8 людей; добавлены первые 6 слева направо. Уберите лишних и выберите "
              "приоритет.");

    // Nobody on the frame: a notice, and the plan stays.
    const std::optional<VerticalReframe> found = plan();
    people.detector->people.clear();
    smart().findSmartSubjects();
    settleJobs();
    EXPECT_EQ(plan(), found);
    EXPECT_EQ(vertical().smartLayoutNotice.get(),
              "Люди не найдены. Выберите объект отдельно в нужном блоке.");
}

TEST_F(TrackingJobsTest, HeroesAreTrackedOnlyFromTheFrameTheyWereFoundOn) {
    range(0, 4, 1);
    const SubjectBox subject{0.3, 0.2, 0.2, 0.5};
    struct Case {
        const char* name;
        double subjectTime;
        bool starts;
    };
    // The range starts at 0, so the subject time is also the distance from the start frame. The
    // two cases lie on either side of the tolerance: 0.5 ms still counts as the same frame, 2 ms
    // does not.
    for (const Case& c : {Case{"0.0005 s off", 0.0005, true}, Case{"0.002 s off", 0.002, false}}) {
        SCOPED_TRACE(c.name);
        setPlan(smartPlan(0, 4, SmartLayout::make({hero("Герой 1", subject, c.subjectTime)})));
        // Clears the notice of the previous round, so that the one checked below must come from
        // this call.
        vertical().showSmartLayoutNotice(std::nullopt);
        smart().trackSmartSubjects();
        // Tracking may first wait for the source's analysis copy: what it did shows once the
        // jobs are done.
        settleJobs();
        EXPECT_EQ(smartOfPlan(plan()).panels[0].samples.empty(), !c.starts);
        if (!c.starts) {
            EXPECT_EQ(vertical().smartLayoutNotice.get(),
                      "Начальный кадр изменился. Выберите объект отдельно в нужном блоке или "
                      "повторите поиск героев.");
        }
    }
    // The initial panels have no subject box, so tracking is refused within the call itself and
    // there is no job to wait for.
    setPlan(smartPlan(0, 4, SmartLayoutEdits::initialSmartLayout()));
    smart().trackSmartSubjects();
    EXPECT_FALSE(smart().isPreparingSmartLayout);
    EXPECT_EQ(vertical().smartLayoutNotice.get(),
              "Сначала найдите героев или выберите объект через кнопку отслеживания в нужном "
              "блоке.");
}

TEST_F(TrackingJobsTest, TrackingTwoHeroesCountsTheOneThatLostItsSubject) {
    range(0, 4, 1);
    const SubjectBox left{0.1, 0.2, 0.2, 0.5};
    const SubjectBox right{0.6, 0.2, 0.2, 0.5};
    setPlan(smartPlan(0, 4,
                      SmartLayout::arranged({hero("Герой 1", left, 0), hero("Герой 2", right, 0)},
                                            std::nullopt, std::nullopt)));
    const std::optional<VerticalReframe> before = plan();
    // From 3.5 on the tracker is unsure, but only for the right-hand subject. The left hero stays
    // confident up to the end, so the notice must count one panel, not two.
    people.tracker->uncertainFrom = 3.5;
    people.tracker->lostSubject = right;
    smart().trackSmartSubjects();
    EXPECT_EQ(model.operationText.get(), "Отслеживаю героев…");
    settleJobs();
    const std::vector<SmartPanel>& panels = smartOfPlan(plan()).panels;
    ASSERT_EQ(panels.size(), 2u);
    EXPECT_FALSE(panels[0].samples.empty());
    // A panel that lost its subject still gets its samples; the loss is reported beside the path
    // and does not discard it.
    EXPECT_FALSE(panels[1].samples.empty());
    EXPECT_EQ(people.tracker->takenRequests().size(), 2u);
    EXPECT_EQ(vertical().smartLayoutNotice.get(),
              "Готово. Потеря объекта в блоках: 1. Проверьте траектории; при потере блок "
              "удерживает последнее положение.");
    // A layout without scenes is one interval: the panel is marked over all of it.
    EXPECT_EQ(smart().smartTrackingLostIDs(), std::set<QUuid>{panels[1].id});
    expectUndoRoundTrip(before);
}

TEST_F(TrackingJobsTest, ACancelledHeroTrackingLeavesThePlanAndRefusesNothingElse) {
    range(0, 4, 1);
    setPlan(smartPlan(0, 4, SmartLayout::make({hero("Герой 1", {0.3, 0.2, 0.2, 0.5}, 0)})));
    const std::optional<VerticalReframe> before = plan();
    const std::size_t steps = model.undoCount();
    // The closed gate holds the tracker in the middle of its work, so the job is sure to be
    // running when the second job and the cancellation arrive.
    people.tracker->gate.close();
    smart().trackSmartSubjects();
    ASSERT_TRUE(waitUntil([&] { return people.tracker->gate.isWaiting(); }));
    // A second job is refused while the first runs.
    smart().findSmartSubjects();
    // The text still belongs to the tracking, which shows that the search did not replace it.
    EXPECT_EQ(model.operationText.get(), "Отслеживаю героев…");
    smart().cancelSmartLayout();
    EXPECT_FALSE(smart().isPreparingSmartLayout);
    EXPECT_FALSE(model.isWorking());
    // The tracker is let go only after the cancellation. Running events for a while gives a late
    // result the chance to arrive, and the checks below show that it changes neither the plan nor
    // the undo history.
    people.tracker->gate.release();
    runEventsFor(200);
    EXPECT_EQ(plan(), before);
    EXPECT_EQ(model.undoCount(), steps);
    EXPECT_FALSE(model.alert->has_value());

    // A failure of the tracker ends the run in one alert.
    people.tracker->failure = MorvaneError::Case::frameUnavailable;
    // That this run starts at all also shows that the cancelled one left nothing blocked.
    smart().trackSmartSubjects();
    settleJobs();
    EXPECT_EQ(alertTitle(), "Не удалось отследить героев");
    EXPECT_EQ(plan(), before);
}

} // namespace
} // namespace morvane::test
