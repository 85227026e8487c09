/*
 * Exercises splitting, deleting, clearing, confirming, selecting and analysing the scenes of a
 * smart layout, through the same model the editing commands work on. A test stores a plan with
 * setPlan, places the playhead, runs a command on smart() and reads the outcome from plan(), the
 * notice or the alert. Where a command is expected to store something, an undo round trip against
 * the earlier plan usually follows. Analyses run as jobs, so their outcome can be read after
 * settleJobs and not straight after the call.
 */
#include "document/FeatureTable.h"
#include "reframe/TrackingJobsFixture.h"

#include "platform/vision/OpenCvSceneVision.h"
#include "reframe/editing/SmartLayoutEdits.h"
#include "reframe/render/VideoSceneObserver.h"

namespace morvane::test {
namespace {

// The plan spans 0–4 s, the range that SetUp selects, so the scenes handed in here are laid out to
// fill 0 to 4 without gaps.
VerticalReframe scenePlan(SmartLayout layout) {
    StackedLayout stacked;
    stacked.smart = std::move(layout);
    return VerticalReframe::stacked(0, 4, 1920, 1080, 720, stacked);
}

// Leaves the id, the note and needsReview at their defaults; a test that needs a scene to be
// reviewed sets the flag itself.
SmartScene scene(double start, double end, std::vector<SmartPanel> panels) {
    SmartScene made;
    made.start = start;
    made.end = end;
    made.panels = std::move(panels);
    return made;
}

// Dereferences three optionals unchecked: the plan, its stacked layout and its smart layout's
// scenes must be present, which is why some tests assert the scenes first. The reference points
// into the plan passed in and is good only while that plan lives unchanged.
const std::vector<SmartScene>& scenesOf(const std::optional<VerticalReframe>& plan) {
    return *plan->stackedLayout->smart->scenes;
}

class SmartSceneEditingTest : public TrackingJobsTest {
protected:
    void SetUp() override {
        TrackingJobsTest::SetUp();
        // The base SetUp has to run first, since range works on the model it prepares. IN is 0,
        // OUT is 4 and the playhead starts at 0.5.
        range(0, 4, 0.5);
    }

    // GoogleTest builds a new fixture object for each test, so this panel is made anew every time.
    // Within a test the same panel is reused, which lets the expectations compare whole panels for
    // equality.
    SmartPanel content = SmartLayoutEdits::newPanel(QStringLiteral("Основной контент"));
};

TEST_F(SmartSceneEditingTest, SplittingCutsTheSceneUnderThePlayheadButNotAtAnEdge) {
    // The layout has panels but no scenes yet, so the whole 0–4 s counts as one scene and the
    // first split is what creates the list.
    setPlan(scenePlan(SmartLayout::make({content})));
    const std::optional<VerticalReframe> before = plan();
    // Half a frame after IN lies within one frame of the scene's edge.
    model.transport().seek(1.0 / 60);
    smart().splitSmartSceneAtCursor();
    EXPECT_EQ(plan(), before);

    // A cut at 2 s turns 0–4 into 0–2 and 2–4. Both halves keep the panel, but they need different
    // ids because scenes are confirmed and selected by id.
    model.transport().seek(2);
    smart().splitSmartSceneAtCursor();
    ASSERT_TRUE(plan()->stackedLayout->smart->scenes);
    const std::vector<SmartScene>& scenes = scenesOf(plan());
    ASSERT_EQ(scenes.size(), 2u);
    EXPECT_DOUBLE_EQ(scenes[0].start, 0);
    EXPECT_DOUBLE_EQ(scenes[0].end, 2);
    EXPECT_DOUBLE_EQ(scenes[1].start, 2);
    EXPECT_DOUBLE_EQ(scenes[1].end, 4);
    EXPECT_EQ(scenes[1].panels, std::vector{content});
    EXPECT_NE(scenes[0].id, scenes[1].id);
    expectUndoRoundTrip(before);
}

// The scene before the deleted one takes over its interval; only when the first scene goes does
// the following one grow backwards. With 0–1, 1–3 and 3–4, deleting the first or the middle leaves
// a scene 0–3 at index 0, and deleting the last leaves 1–4 at index 1.
TEST_F(SmartSceneEditingTest, DeletingASceneGivesItsIntervalToANeighbour) {
    const std::vector<SmartScene> three = {scene(0, 1, {content}), scene(1, 3, {content}),
                                           scene(3, 4, {content})};
    struct Case {
        const char* name;
        double cursor;
        // Index of the scene that grew, counted in the list after the deletion.
        std::size_t grown;
        double start, end;
    };
    for (const Case& c : {Case{"the first", 0.5, 0, 0, 3}, Case{"the middle", 2, 0, 0, 3},
                          Case{"the last", 3.5, 1, 1, 4}}) {
        SCOPED_TRACE(c.name);
        // Every case starts again from the same three scenes, so the order of the cases does not
        // matter.
        setPlan(scenePlan(SmartLayout::make({}, three)));
        const std::optional<VerticalReframe> before = plan();
        model.transport().seek(c.cursor);
        smart().deleteSelectedSmartScene();
        const std::vector<SmartScene>& scenes = scenesOf(plan());
        ASSERT_EQ(scenes.size(), 2u);
        const SmartScene& grown = scenes[c.grown];
        EXPECT_DOUBLE_EQ(grown.start, c.start);
        EXPECT_DOUBLE_EQ(grown.end, c.end);
        // The panels were framed for a shorter interval, so the grown scene is flagged for review
        // and its note says why.
        EXPECT_TRUE(grown.needsReview);
        EXPECT_EQ(grown.note, "Сцена расширена после удаления соседней. Проверьте кадрирование.");
        // The playhead moves to the start of the grown scene: 0 for the first two cases, 1 for the
        // last.
        EXPECT_DOUBLE_EQ(model.currentTime, c.start);
        EXPECT_EQ(vertical().smartLayoutNotice.get(),
                  "Выбранная сцена удалена. Её интервал присоединён к соседней сцене.");
        expectUndoRoundTrip(before);
    }

    // The only scene goes as the scenes are cleared.
    setPlan(scenePlan(SmartLayout::make({}, std::vector{scene(0, 4, {content})})));
    // There is no neighbour to take the interval over. The list becomes absent, not empty, and the
    // panels of the deleted scene become the panels of the layout.
    smart().deleteSelectedSmartScene();
    EXPECT_FALSE(plan()->stackedLayout->smart->scenes);
    EXPECT_EQ(plan()->stackedLayout->smart->panels, std::vector{content});
}

// The tracked scene 1–3 grows to 0–3, but its samples cover just 1.5 to 2.5. The path is extended
// by repeating the nearest position at both edges: 0.3 at time 0 and 0.6 at time 3. The false flag
// marks these two as uncertain, so they count as a loss and do not pass for tracked positions.
TEST_F(SmartSceneEditingTest, AGrownScenesTrackedPanelsHoldTheirEdgesAsLost) {
    SmartPanel tracked = SmartLayoutEdits::newPanel(QStringLiteral("Герой 1"));
    tracked.samples = CowVector<ReframeSample>{{1.5, 0.3, 0.4, true, std::nullopt},
                                               {2.5, 0.6, 0.4, true, std::nullopt}};
    // Arranging the two panels together gives the scene a layout that passes isValid below; that
    // check makes sure the deletion starts from a valid plan.
    const std::vector<SmartPanel> both =
        SmartLayout::arranged({tracked, content}, std::nullopt, std::nullopt).panels;
    setPlan(scenePlan(SmartLayout::make(
        {}, std::vector{scene(0, 1, {content}), scene(1, 3, both), scene(3, 4, {content})})));
    ASSERT_TRUE(plan()->stackedLayout->smart->isValid());
    // 0.5 lies in the scene 0–1, so that one is deleted and the tracked scene after it grows.
    model.transport().seek(0.5);
    smart().deleteSelectedSmartScene();
    const SmartScene& grown = scenesOf(plan())[0];
    const std::vector<ReframeSample> expected = {{0, 0.3, 0.4, false, std::nullopt},
                                                 {1.5, 0.3, 0.4, true, std::nullopt},
                                                 {2.5, 0.6, 0.4, true, std::nullopt},
                                                 {3, 0.6, 0.4, false, std::nullopt}};
    EXPECT_EQ(grown.panels[0].samples.vector(), expected);
    // A panel without a path gets no edge samples: there is no position to repeat.
    EXPECT_TRUE(grown.panels[1].samples.empty());
    EXPECT_EQ(smart().smartLossIntervals().front().panelIDs, std::set<QUuid>{tracked.id});
}

TEST_F(SmartSceneEditingTest, ClearingWarnsAboutUncoveredPathsOnlyWhenItStored) {
    // This path ends at 1 s. That is too short for the whole range 0–4, which is what the warning
    // further down depends on.
    SmartPanel partly = SmartLayoutEdits::newPanel(QStringLiteral("Герой 1"));
    partly.samples = CowVector<ReframeSample>{{0, 0.3, 0.4, true, std::nullopt},
                                              {1, 0.6, 0.4, true, std::nullopt}};
    // A layout without scenes is refused as it is: the notice would speak of a store that
    // never happened.
    const VerticalReframe noScenes = scenePlan(SmartLayout::make({partly}));
    setPlan(noScenes);
    smart().clearSmartScenes();
    EXPECT_EQ(plan(), noScenes);
    EXPECT_FALSE(vertical().smartLayoutNotice->has_value());

    const VerticalReframe twoScenes = scenePlan(
        SmartLayout::make({}, std::vector{scene(0, 2, {partly}), scene(2, 4, {content})}));
    // The surviving panels are those of the scene 0–2, which is both the first scene and the one
    // around the playhead at 0.5. Their path stops at 1 s while the layout now runs to 4 s, hence
    // the request to recompute.
    setPlan(twoScenes);
    smart().clearSmartScenes();
    EXPECT_FALSE(plan()->stackedLayout->smart->scenes);
    EXPECT_EQ(plan()->stackedLayout->smart->panels, std::vector{partly});
    EXPECT_EQ(vertical().smartLayoutNotice.get(),
              "Раскладка применена на весь диапазон. Пересчитайте траектории для нового "
              "диапазона перед экспортом.");
    expectUndoRoundTrip(twoScenes);
}

TEST_F(SmartSceneEditingTest, ConfirmingAndSelectingScenes) {
    SmartScene proposed = scene(0, 2, {content});
    proposed.needsReview = true;
    const SmartScene later = scene(2, 4, {content});
    setPlan(scenePlan(SmartLayout::make({}, std::vector{proposed, later})));
    const std::optional<VerticalReframe> before = plan();
    smart().confirmSmartScene(proposed.id);
    EXPECT_FALSE(scenesOf(plan())[0].needsReview);
    expectUndoRoundTrip(before);
    const std::size_t steps = model.undoCount();
    // The scene is already confirmed, because the round trip above ends with the edit applied
    // again. Confirming it once more must not add an undo step.
    smart().confirmSmartScene(proposed.id);
    EXPECT_EQ(model.undoCount(), steps);

    // With IN at 1, the start of the scene 0–2 lies outside the range. Selecting that scene
    // therefore moves the playhead to 1, not to 0.
    range(1, 3, 2.5);
    struct Case {
        const char* name;
        QUuid id;
        // The start the caller believes the scene has. When given, it must match the scene's own
        // start or the selection is ignored; without it the id is enough.
        std::optional<double> start;
        double cursor;
    };
    for (const Case& c :
         {Case{"before IN", proposed.id, std::nullopt, 1}, Case{"another start", later.id, 0.0, 1},
          Case{"its start", later.id, 2.0, 2}}) {
        SCOPED_TRACE(c.name);
        model.transport().seek(1.5);
        model.showInspectorSection(InspectorSection::file);
        smart().selectSmartScene(c.id, c.start);
        // "another start" is the one case with both a cursor of 1 and a start. There the playhead
        // must stay at the 1.5 set above; the other two expect c.cursor, 1 and 2.
        EXPECT_DOUBLE_EQ(model.currentTime, c.cursor == 1 && c.start ? 1.5 : c.cursor);
    }
    EXPECT_EQ(model.activeInspectorKey.get(), InspectorSection::vertical);
}

TEST_F(SmartSceneEditingTest, AnAnalysisReplacesThePlanByItsProposedScenes) {
    SmartPanel camera = SmartLayoutEdits::newPanel(QStringLiteral("Вебкамера"));
    camera.webcamGroupID = QUuid::createUuid();
    VerticalReframe old = scenePlan(SmartLayout::make({camera}));
    // Manual ranges and the tracking base are set so that their absence after the analysis proves
    // they were cleared.
    old.manualRanges = {ManualReframeRange{}};
    old.stackedLayout->hasTrackingBase = true;
    range(0.5, 3.5, 2);
    setPlan(old);
    // The analysis writes to asked and waits on gate by reference, so the job has to be settled
    // before asked is read.
    std::optional<SmartSceneAnalyzer::Request> asked;
    Gate gate;
    smart().setSceneAnalysis([&](const SmartSceneAnalyzer::Request& request,
                                 const SmartSceneAnalyzer::Progress& onProgress,
                                 const CancellationTokenPtr& token) {
        asked = request;
        onProgress(0.5);
        gate.pass(token);
        SmartLayout result = request.initial;
        result.scenes = std::vector{scene(0.5, 1.5, request.initial.panels),
                                    scene(1.5, 2.5, request.initial.panels),
                                    scene(2.5, 3.5, request.initial.panels)};
        return result;
    });
    smart().analyzeSmartScenes();
    // The playhead jumps to IN as the analysis starts, before any job has finished.
    EXPECT_EQ(model.currentTime, 0.5);
    EXPECT_EQ(model.operationText.get(), "Анализирую смены сцен и раскладки…");
    settleJobs();
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->url, source);
    // The webcam panel never takes part: the whole frame stands in for it.
    ASSERT_EQ(asked->initial.panels.size(), 1u);
    EXPECT_EQ(asked->initial.panels[0].title, "Основной контент");
    ASSERT_TRUE(plan());
    EXPECT_DOUBLE_EQ(plan()->start, 0.5);
    EXPECT_DOUBLE_EQ(plan()->end, 3.5);
    EXPECT_TRUE(plan()->manualRanges.empty());
    EXPECT_FALSE(plan()->stackedLayout->hasTrackingBase);
    EXPECT_EQ(scenesOf(plan()).size(), 3u);
    EXPECT_EQ(vertical().smartLayoutNotice.get(),
              "Сцен: 3. Автоматические раскладки — предложения. Проверьте сохранение главного "
              "героя и области контента в отмеченных сценах.");
    expectUndoRoundTrip(old);

    // A plan changed during the run drops the result silently.
    setPlan(old);
    // With the gate closed the analysis stops after reporting 0.5 and before returning, which
    // leaves time to change the plan under it.
    gate.close();
    smart().analyzeSmartScenes();
    ASSERT_TRUE(waitUntil([&] { return gate.isWaiting(); }));
    // Progress reaches the model through the event loop, so events have to run before it is read.
    runEventsFor(50);
    EXPECT_DOUBLE_EQ(model.progress, 0.5);
    VerticalReframe changed = old;
    // A different output width is enough to make the plan unequal to the one the analysis started
    // from.
    changed.outputWidth = 1080;
    model.storeSelectionValue(FeatureTable::entry<VerticalReframe>(), changed);
    gate.release();
    settleJobs();
    EXPECT_EQ(plan(), changed);
    EXPECT_FALSE(model.alert->has_value());

    // A failure of the analysis is one alert.
    smart().setSceneAnalysis([](const SmartSceneAnalyzer::Request&,
                                const SmartSceneAnalyzer::Progress&,
                                const CancellationTokenPtr&) -> SmartLayout {
        // The body does nothing but throw, so the return type has to be written out; it would
        // otherwise be deduced as void.
        throw MorvaneError(MorvaneError::Case::frameUnavailable);
    });
    smart().analyzeSmartScenes();
    settleJobs();
    EXPECT_EQ(alertTitle(), "Не удалось разобрать смены сцен");
    EXPECT_EQ(plan(), changed);
}

// The user's road with the person service as the editor has it before an object tracker is
// available: every scene whose heroes would be followed throws, yet the analysis keeps its
// scenes as one edit, and the scene that was not followed says so.
TEST_F(SmartSceneEditingTest, AnAnalysisKeepsItsScenesWhenASceneCannotBeTracked) {
    // Red, then green from 1.5 s, then blue from 3 s: 4 s at 30 frames per second.
    QStringList arguments;
    for (const auto& [colour, length] :
         {std::pair{"red", 1.5}, std::pair{"green", 1.5}, std::pair{"blue", 1.0}})
        arguments << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
                  << QStringLiteral("color=c=%1:s=320x180:r=30:d=%2")
                         .arg(QLatin1String(colour))
                         .arg(length);
    // The concat filter joins the three inputs into one video stream without audio, so the colour
    // changes at 1.5 s and 3 s are the scene cuts.
    arguments << QStringLiteral("-filter_complex") << QStringLiteral("[0][1][2]concat=n=3:v=1:a=0")
              << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-pix_fmt")
              << QStringLiteral("yuv420p");
    const QString clip =
        MediaFixtures::make(QStringLiteral("scene-editing-three-colours.mp4"), arguments);
    // Must come before the analyzer is built: its lambda copies the current person tracker when it
    // is created. The null pointer is the absent object tracker.
    tracking().setPersonTracker(
        std::make_shared<const PersonTrackingService>(people.detector, nullptr));
    const SmartSceneAnalyzer::OpenObserver observe = VideoSceneObserver::opener(
        VideoSceneObserver::openCvDetectors(), std::make_shared<vision::OpenCvSceneVision>(), 2);
    // The observer ignores the URL of the request and opens the three-colour clip, while the
    // tracking callback passes its URL on unchanged.
    auto analyzer = std::make_shared<const SmartSceneAnalyzer>(
        [observe, clip](const QString&, double start, double end,
                        const CancellationTokenPtr& token) {
            return observe(clip, start, end, token);
        },
        [service = tracking().personTracker()](
            const QString& url, double start, double end, const std::vector<SubjectBox>& subjects,
            std::int64_t width, std::int64_t height, const SmartSceneAnalyzer::Progress& progress,
            const CancellationTokenPtr& token) {
            return service->trackMany(url, start, end, subjects, width, height, progress, token);
        });
    // Capturing the shared pointer by value keeps the analyzer alive for as long as the stored
    // analysis function.
    smart().setSceneAnalysis([analyzer](const SmartSceneAnalyzer::Request& request,
                                        const SmartSceneAnalyzer::Progress& onProgress,
                                        const CancellationTokenPtr& token) {
        return analyzer->analyze(request, onProgress, token);
    });
    SmartPanel hero = SmartLayoutEdits::newPanel(QStringLiteral("Герой"));
    // The subject is picked at time 0, so it belongs to the first scene, 0–1.5; that is the scene
    // in which tracking is attempted and fails.
    hero.subject = SubjectBox{0.4, 0.2, 0.2, 0.6};
    hero.subjectTime = 0;
    const VerticalReframe old = scenePlan(SmartLayout::make({hero}));
    setPlan(old);

    smart().analyzeSmartScenes();
    settleJobs();
    // GoogleTest evaluates the streamed text only when the expectation fails, that is when there
    // is an alert, so the dereference is not reached without one.
    EXPECT_FALSE(model.alert->has_value())
        << model.alert.get()->title.toStdString() << model.alert.get()->message.toStdString();
    ASSERT_TRUE(plan() && plan()->stackedLayout && plan()->stackedLayout->smart &&
                plan()->stackedLayout->smart->scenes);
    const std::vector<SmartScene>& scenes = scenesOf(plan());
    ASSERT_EQ(scenes.size(), 3u);
    // A cut may be found about one frame off: 1.1 / 30 is roughly 0.037 s, one frame at 30 per
    // second plus a small margin.
    EXPECT_NEAR(scenes[0].end, 1.5, 1.1 / 30);
    EXPECT_NEAR(scenes[1].end, 3.0, 1.1 / 30);
    // The hero's scene kept its panel and says it was not followed.
    EXPECT_EQ(scenes[0].panels.at(0).subject, hero.subject);
    EXPECT_TRUE(scenes[0].panels.at(0).samples.empty());
    // The expected text begins with a space because the sentence is appended to a note the scene
    // already has.
    EXPECT_TRUE(scenes[0].note.endsWith(QStringLiteral(
        " Автосопровождение этой сцены пропущено: проверьте начальный кадр и движение вручную.")))
        << scenes[0].note.toStdString();
    // The hero was picked in the first scene, so the green one falls back to a panel with the
    // whole frame.
    EXPECT_EQ(scenes[1].panels.at(0).title, QStringLiteral("Весь кадр"));
    expectUndoRoundTrip(old);
}

} // namespace
} // namespace morvane::test
