#include "reframe/SmartSceneAnalyzer.h"

#include "platform/CancelledError.h"
#include "reframe/VerticalReframe.h"
#include "support/MorvaneErrorExpectation.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace morvane;
using morvane::test::expectMorvaneError;

namespace {

// A made-up video: frames on a fixed grid whose picture flips between black and white at the
// given change times, with people (drawn grey into the picture) and appearance distances that
// are functions of time.
struct Script {
    double duration = 20;
    double nominalRate = 30;
    // Frame length of the grid the pictures stand on.
    double frameLength = 1.0 / 30;
    std::vector<double> changes;
    std::function<std::vector<SubjectBox>(double)> people = [](double) {
        return std::vector<SubjectBox>{};
    };
    std::function<std::optional<std::vector<std::optional<double>>>(double)> distances =
        [](double) { return std::nullopt; };
    // False for people the detector finds on some frames only, while the picture shows them
    // on all: they are not drawn.
    bool peopleDrawn = true;
};

// People found on some samples and missed on others: none, one, one, none, one, one… from
// sample to sample half a second apart.
std::vector<SubjectBox> flickering(double t) {
    const int k = int(std::floor(t * 2 + 1e-6)) % 3;
    return k == 0 ? std::vector<SubjectBox>{} : std::vector<SubjectBox>{{0.1, 0.2, 0.2, 0.6}};
}

class ScriptedObserver : public SceneObserver {
public:
    ScriptedObserver(const Script& script, std::vector<double>& reads)
        : script(script), reads(reads) {}
    double duration() const override { return script.duration; }
    double nominalFrameRate() const override { return script.nominalRate; }
    SceneFrame begin(const std::vector<double>& sampleTimes, const std::optional<SubjectBox>&,
                     const CancellationTokenPtr&) override {
        samples = sampleTimes;
        return frameAt(samples[0]);
    }
    SceneFrame next(const CancellationTokenPtr&) override { return frameAt(samples.at(++index)); }
    SceneFrame at(double time, const CancellationTokenPtr&) override {
        reads.push_back(time);
        return frameAt(time);
    }

private:
    SceneFrame frameAt(double t) const {
        SceneFrame frame;
        frame.time = std::floor(t / script.frameLength + 1e-6) * script.frameLength;
        const auto flips =
            std::count_if(script.changes.begin(), script.changes.end(),
                          [&](double change) { return change <= frame.time + 1e-9; });
        frame.signature.assign(SceneFrame::signatureSize, flips % 2 ? 255 : 0);
        for (const SubjectBox& box : script.people(frame.time)) {
            frame.people.push_back({box});
            for (int y = int(box.y * SceneFrame::signatureHeight);
                 script.peopleDrawn &&
                 y < int(std::ceil((box.y + box.height) * SceneFrame::signatureHeight));
                 ++y)
                for (int x = int(box.x * SceneFrame::signatureWidth);
                     x < int(std::ceil((box.x + box.width) * SceneFrame::signatureWidth)); ++x)
                    for (int c = 0; c < 3; ++c)
                        frame.signature[std::size_t(3 * (y * SceneFrame::signatureWidth + x) + c)] =
                            128;
        }
        frame.referenceDistances = script.distances(frame.time);
        return frame;
    }

    const Script& script;
    std::vector<double>& reads;
    std::vector<double> samples;
    std::size_t index = 0;
};

struct TrackCall {
    double start;
    double end;
    std::vector<SubjectBox> subjects;
};

// Runs the analysis over [start, end] of the script, tracking with a scripted tracker that
// follows every subject confidently, or loses it for `lostSeconds` when that is set, and throws
// `failure` for a scene that starts within half a second of `failingStart`.
struct ScriptedRun {
    Script script;
    SmartLayout initial = SmartLayout::make({SmartPanel{}});
    double start = 0;
    double end = 20;
    double lostSeconds = 0;
    std::optional<double> failingStart;
    std::function<void()> failure = [] {
        throw MorvaneError(MorvaneError::Case::frameUnavailable);
    };
    std::vector<double> reads;
    std::vector<TrackCall> tracked;
    std::vector<double> progress;

    SmartLayout analyze(const CancellationTokenPtr& token = {}) {
        const SmartSceneAnalyzer analyzer(
            [this](const QString&, double, double, const CancellationTokenPtr&) {
                return std::make_unique<ScriptedObserver>(script, reads);
            },
            [this](const QString&, double from, double to, const std::vector<SubjectBox>& subjects,
                   std::int64_t, std::int64_t, const SmartSceneAnalyzer::Progress& onProgress,
                   const CancellationTokenPtr&) {
                tracked.push_back({from, to, subjects});
                onProgress(0.5);
                if (failingStart && std::abs(from - *failingStart) < 0.5)
                    failure();
                std::vector<VerticalReframe> plans;
                for (std::size_t i = 0; i < subjects.size(); ++i) {
                    VerticalReframe plan;
                    plan.start = from;
                    plan.end = to;
                    // Unsure from the start for `lostSeconds`.
                    std::vector<ReframeSample> path = {
                        {from, 0.4, 0.5, !(lostSeconds > 0), std::nullopt}};
                    if (lostSeconds > 0)
                        path.push_back({from + lostSeconds, 0.45, 0.5, true, std::nullopt});
                    path.push_back({to, 0.5, 0.5, true, std::nullopt});
                    plan.samples = path;
                    plans.push_back(plan);
                }
                onProgress(1);
                return plans;
            });
        SmartSceneAnalyzer::Request request;
        request.url = QStringLiteral("scripted.mp4");
        request.start = start;
        request.end = end;
        request.initial = initial;
        request.sourceWidth = 1920;
        request.sourceHeight = 1080;
        return analyzer.analyze(
            request, [this](double value) { progress.push_back(value); }, token);
    }
};

const QString initialNote = QStringLiteral("Исходная композиция. Проверьте границу перехода.");

TEST(SmartSceneRun, CutsWhereThePictureChangesAndRefinesTheCut) {
    ScriptedRun run;
    run.script.changes = {4.1, 8.0};
    const SmartLayout result = run.analyze();
    ASSERT_TRUE(result.scenes);
    const std::vector<SmartScene>& scenes = *result.scenes;
    ASSERT_EQ(scenes.size(), 3u);
    // Each cut lies at the first frame of the new picture.
    EXPECT_NEAR(scenes[0].end, 4.1, 1e-9);
    EXPECT_NEAR(scenes[1].end, 8.0, 1e-9);
    EXPECT_EQ(scenes[0].start, 0);
    EXPECT_EQ(scenes[2].end, 20);
    EXPECT_EQ(scenes[0].panels, run.initial.panels);
    EXPECT_EQ(scenes[0].note, initialNote);
    for (const SmartScene& scene : scenes)
        EXPECT_TRUE(scene.needsReview);
    // Nobody on the new pictures: the whole frame with the reason.
    EXPECT_EQ(scenes[1].panels[0].title, QStringLiteral("Весь кадр"));
    EXPECT_TRUE(scenes[1].note.startsWith(QStringLiteral("Люди в новой сцене не найдены.")));
    // Halving 0.5 s down to one frame: four reads per cut at most.
    EXPECT_LE(run.reads.size(), 8u);
    EXPECT_TRUE(std::is_sorted(run.progress.begin(), run.progress.end()));
    EXPECT_EQ(run.progress.back(), 1.0);
    EXPECT_EQ(result.panels, run.initial.panels);
}

// The people found on both sides of a hard cut come and go from sample to sample; the cut is
// found and halved on the picture alone.
TEST(SmartSceneRun, FindsHardCutsWhilePeopleComeAndGo) {
    ScriptedRun run;
    run.script.changes = {4.1, 8.0};
    run.script.peopleDrawn = false;
    run.script.people = [](double t) {
        const int k = int(std::floor(t * 2 + 1e-6)) % 2;
        return k ? std::vector<SubjectBox>{{0.1, 0.2, 0.2, 0.6}}
                 : std::vector<SubjectBox>{{0.1, 0.2, 0.2, 0.6}, {0.6, 0.1, 0.3, 0.8}};
    };
    // Between samples the person on the right shows up on every other frame.
    const auto sampled = run.script.people;
    run.script.people = [sampled](double t) {
        const double onGrid = std::round(t * 2) / 2;
        if (std::abs(t - onGrid) < 1e-6)
            return sampled(t);
        return int(std::round(t * 30)) % 2 ? sampled(0) : sampled(0.5);
    };
    const SmartLayout result = run.analyze();
    ASSERT_TRUE(result.scenes);
    const std::vector<SmartScene>& scenes = *result.scenes;
    ASSERT_EQ(scenes.size(), 3u);
    EXPECT_NEAR(scenes[0].end, 4.1, 1e-9);
    EXPECT_NEAR(scenes[1].end, 8.0, 1e-9);
}

TEST(SmartSceneRun, MakesNoCutForPassingChanges) {
    struct Case {
        const char* name;
        std::function<void(Script&)> script;
    };
    const SubjectBox left{0.1, 0.2, 0.2, 0.6};
    const SubjectBox middle{0.4, 0.2, 0.2, 0.6};
    const SubjectBox right{0.7, 0.2, 0.2, 0.6};
    const std::vector<Case> cases = {
        {"a one-sample flash",
         [](Script& s) {
             s.changes = {4.0, 4.4};
         }},
        {"a person still moving when the change is confirmed",
         [&](Script& s) {
             s.people = [&](double t) {
                 return std::vector{t < 4.0 ? left : t < 4.5 ? middle : right};
             };
         }},
        {"a change too soon after the scene started",
         [](Script& s) {
             // Frames 0.3 s long at a nominal 3.33 per second: the sample at 0.5 s shows the
             // frame of 0.3 s, less than 0.35 s into the scene.
             s.nominalRate = 3.33;
             s.frameLength = 0.3;
             s.changes = {0.3};
         }},
        {"a detector finding a person on some samples only",
         [](Script& s) {
             s.people = flickering;
             s.peopleDrawn = false;
         }},
        {"nothing changes", [](Script&) {}},
    };
    for (const Case& c : cases) {
        ScriptedRun run;
        SmartPanel hero;
        hero.subject = SubjectBox{0.4, 0.2, 0.2, 0.6};
        hero.subjectTime = 0;
        run.initial = SmartLayout::make({hero});
        c.script(run.script);
        // No cut and no baked camera: the initial layout comes back as it was, untracked.
        EXPECT_EQ(run.analyze(), run.initial) << c.name;
        EXPECT_TRUE(run.tracked.empty()) << c.name;
        EXPECT_EQ(run.progress.back(), 1.0) << c.name;
    }
}

TEST(SmartSceneRun, PlacesAChangeLeftPendingAtTheEndOnlyWhenItIsClearOfTheEnd) {
    struct Case {
        double change;
        std::size_t scenes;
    };
    // The last samples are 19.5 and 19.99; a change before 19.99 is still unconfirmed there.
    for (const Case& c : std::vector<Case>{{19.7, 2}, {19.98, 0}}) {
        ScriptedRun run;
        run.script.changes = {c.change};
        const SmartLayout result = run.analyze();
        ASSERT_EQ(result.scenes ? result.scenes->size() : 0, c.scenes) << c.change;
        if (c.scenes) {
            EXPECT_NEAR(result.scenes->front().end, c.change, 1.0 / 30 + 1e-9);
        }
    }
}

TEST(SmartSceneRun, StopsRefiningWhenTheReaderGivesAnEndFrame) {
    ScriptedRun run;
    // Frames half a second long: the midpoint of two samples shows the earlier one again.
    run.script.frameLength = 0.5;
    run.script.changes = {4.2};
    const SmartLayout result = run.analyze();
    ASSERT_TRUE(result.scenes);
    EXPECT_EQ(run.reads.size(), 1u);
    EXPECT_EQ(result.scenes->front().end, 4.5);
}

TEST(SmartSceneRun, EndsWithTheWholeFrameAfterTheSceneLimit) {
    ScriptedRun run;
    run.script.duration = 200;
    run.end = 200;
    for (int second = 1; second < 200; ++second)
        run.script.changes.push_back(second);
    const SmartLayout result = run.analyze();
    ASSERT_TRUE(result.scenes);
    ASSERT_EQ(result.scenes->size(), 120u);
    const SmartScene& last = result.scenes->back();
    EXPECT_EQ(last.start, 119);
    EXPECT_EQ(last.end, 200);
    ASSERT_EQ(last.panels.size(), 1u);
    EXPECT_EQ(last.panels[0].title, QStringLiteral("Весь кадр"));
    EXPECT_EQ(last.note, QStringLiteral("Достигнут предел автоматического анализа сцен: "
                                        "дальнейшие переходы не разделены. Оставшийся участок "
                                        "вписан целиком; проверьте его и разделите вручную."));
    EXPECT_TRUE(result.isValid());
}

// A person matched as the priority hero after every cut.
void heroAfterCuts(Script& script) {
    script.people = [](double) { return std::vector<SubjectBox>{{0.4, 0.2, 0.2, 0.6}}; };
    script.distances = [](double) {
        return std::optional<std::vector<std::optional<double>>>{{0.1}};
    };
}

SmartPanel heroPanel(double subjectTime) {
    SmartPanel panel;
    panel.subject = SubjectBox{0.4, 0.2, 0.2, 0.6};
    panel.subjectTime = subjectTime;
    return panel;
}

const QString skippedNote = QStringLiteral(
    " Автосопровождение этой сцены пропущено: проверьте начальный кадр и движение вручную.");
const QString lostNote =
    QStringLiteral(" Трекер потерял объект; проверьте участок с удержанием последней позиции.");

TEST(SmartSceneRun, TracksScenesWithinTheBudget) {
    ScriptedRun run;
    run.script.duration = 450;
    run.end = 450;
    run.script.changes = {200, 350};
    heroAfterCuts(run.script);
    run.initial = SmartLayout::make({heroPanel(0)});
    const SmartLayout result = run.analyze();
    ASSERT_TRUE(result.scenes);
    const std::vector<SmartScene>& scenes = *result.scenes;
    ASSERT_EQ(scenes.size(), 3u);
    // 200 s tracked leaves 100 s: the 150-second scene is skipped, the 100-second one tracked.
    ASSERT_EQ(run.tracked.size(), 2u);
    EXPECT_EQ(run.tracked[0].start, 0);
    EXPECT_EQ(run.tracked[0].end, 200);
    EXPECT_EQ(run.tracked[1].start, 350);
    EXPECT_EQ(run.tracked[1].end, 450);
    EXPECT_FALSE(scenes[0].note.endsWith(skippedNote));
    EXPECT_TRUE(scenes[1].note.endsWith(skippedNote));
    EXPECT_FALSE(scenes[2].note.endsWith(skippedNote));
    EXPECT_EQ(scenes[0].panels[0].samples.size(), 2u);
    EXPECT_TRUE(scenes[1].panels[0].samples.empty());
    EXPECT_EQ(scenes[2].panels[0].subject, (SubjectBox{0.4, 0.2, 0.2, 0.6}));
    EXPECT_EQ(scenes[2].panels[0].samples.vector().back().time, 450);
    // Progress rises through the tracking, by the scenes' share of the stretch.
    EXPECT_TRUE(std::is_sorted(run.progress.begin(), run.progress.end()));
    EXPECT_NE(std::find(run.progress.begin(), run.progress.end(), 0.6 + 0.4 * 100 / 450),
              run.progress.end());
    EXPECT_EQ(run.progress.back(), 1.0);
}

// A scene the tracker fails on keeps its proposal and says it was not followed; the others are
// tracked and kept. Only cancellation still ends the run.
TEST(SmartSceneRun, KeepsTheScenesWhenOneScenesTrackingFails) {
    ScriptedRun run;
    run.script.changes = {5, 10};
    heroAfterCuts(run.script);
    run.initial = SmartLayout::make({heroPanel(0)});
    run.failingStart = 5;
    const SmartLayout result = run.analyze();
    ASSERT_TRUE(result.scenes);
    const std::vector<SmartScene>& scenes = *result.scenes;
    ASSERT_EQ(scenes.size(), 3u);
    EXPECT_EQ(run.tracked.size(), 3u);
    EXPECT_EQ(scenes[0].note, initialNote);
    EXPECT_EQ(scenes[0].panels[0].samples.size(), 2u);
    EXPECT_TRUE(scenes[1].note.endsWith(skippedNote)) << scenes[1].note.toStdString();
    EXPECT_TRUE(scenes[1].note.startsWith(QStringLiteral("Предложено: герой сверху")));
    ASSERT_EQ(scenes[1].panels.size(), 2u);
    EXPECT_EQ(scenes[1].panels[0].subject, (SubjectBox{0.4, 0.2, 0.2, 0.6}));
    EXPECT_TRUE(scenes[1].panels[0].samples.empty());
    EXPECT_FALSE(scenes[2].note.endsWith(skippedNote));
    EXPECT_EQ(scenes[2].panels[0].samples.size(), 2u);
    EXPECT_EQ(run.progress.back(), 1.0);

    ScriptedRun cancelled = run;
    cancelled.failure = [] { throw CancelledError(); };
    EXPECT_THROW(cancelled.analyze(), CancelledError);
}

TEST(SmartSceneRun, NeverTracksASceneLongerThanTheBudget) {
    ScriptedRun run;
    run.script.duration = 500;
    run.end = 500;
    run.script.changes = {400};
    run.initial = SmartLayout::make({heroPanel(0)});
    const SmartLayout result = run.analyze();
    ASSERT_TRUE(result.scenes);
    EXPECT_TRUE(run.tracked.empty());
    EXPECT_EQ(result.scenes->front().note, initialNote + skippedNote);
}

TEST(SmartSceneRun, TracksOnlySubjectsChosenAtTheSceneStart) {
    struct Case {
        double subjectTime;
        bool tracked;
    };
    for (const Case& c : std::vector<Case>{{0.001, true}, {0.002, false}}) {
        ScriptedRun run;
        run.script.changes = {10};
        run.initial = SmartLayout::make({heroPanel(c.subjectTime)});
        const SmartLayout result = run.analyze();
        ASSERT_TRUE(result.scenes);
        EXPECT_EQ(run.tracked.size(), c.tracked ? 1u : 0u) << c.subjectTime;
        EXPECT_EQ(result.scenes->front().note.endsWith(skippedNote), !c.tracked) << c.subjectTime;
    }
}

TEST(SmartSceneRun, NotesALostSubjectOncePerScene) {
    struct Case {
        double lostSeconds;
        bool noted;
    };
    for (const Case& c : std::vector<Case>{{0.01, false}, {0.011, true}}) {
        ScriptedRun run;
        run.script.changes = {10};
        run.lostSeconds = c.lostSeconds;
        SmartPanel second = heroPanel(0);
        second.subject = SubjectBox{0.1, 0.2, 0.2, 0.6};
        run.initial = SmartLayout::make(
            SmartLayout::arranged({heroPanel(0), second}, std::nullopt, std::nullopt).panels);
        const SmartLayout result = run.analyze();
        ASSERT_TRUE(result.scenes);
        ASSERT_EQ(run.tracked.size(), 1u);
        EXPECT_EQ(run.tracked[0].subjects.size(), 2u);
        EXPECT_EQ(result.scenes->front().note, initialNote + (c.noted ? lostNote : QString()))
            << c.lostSeconds;
    }
}

TEST(SmartSceneRun, ClipsOrEmptiesThePathsOfAnUntrackedScene) {
    ScriptedRun run;
    run.script.changes = {10};
    // Chosen after the start: the first scene is not tracked. One path covers the scene, one
    // stops short of its end.
    SmartPanel covering = heroPanel(1);
    covering.samples = std::vector<ReframeSample>{{0, 0.3, 0.5, true, std::nullopt},
                                                  {20, 0.7, 0.5, true, std::nullopt}};
    SmartPanel short_ = heroPanel(1);
    short_.samples = std::vector<ReframeSample>{{0, 0.3, 0.5, true, std::nullopt},
                                                {5, 0.7, 0.5, true, std::nullopt}};
    run.initial = SmartLayout::make(
        SmartLayout::arranged({covering, short_}, std::nullopt, std::nullopt).panels);
    const SmartLayout result = run.analyze();
    ASSERT_TRUE(result.scenes);
    const SmartScene& first = result.scenes->front();
    ASSERT_EQ(first.panels.size(), 2u);
    ASSERT_EQ(first.panels[0].samples.size(), 2u);
    EXPECT_EQ(first.panels[0].samples.vector().back().time, 10);
    EXPECT_DOUBLE_EQ(first.panels[0].samples.vector().back().centerX, 0.5);
    EXPECT_TRUE(first.panels[1].samples.empty());
}

TEST(SmartSceneRun, GivesEveryNewSceneTheInitialArrangement) {
    ScriptedRun run;
    run.script.changes = {10};
    run.script.people = [](double t) {
        return t < 10 ? std::vector<SubjectBox>{}
                      : std::vector<SubjectBox>{{0.1, 0.2, 0.2, 0.6}, {0.6, 0.2, 0.2, 0.6}};
    };
    run.script.distances = [](double) {
        return std::optional<std::vector<std::optional<double>>>{{0.1, 0.5}};
    };
    run.initial = SmartLayout::make({SmartPanel{}}, std::nullopt, false, 0.4);
    const SmartLayout result = run.analyze();
    ASSERT_TRUE(result.scenes);
    const SmartScene& second = result.scenes->at(1);
    EXPECT_EQ(second.primaryOnTop, false);
    EXPECT_EQ(second.topFraction, 0.4);
    EXPECT_EQ(second.panels, SmartLayout::arranged(second.panels, false, 0.4).panels);
    EXPECT_NE(second.panels,
              SmartLayout::arranged(second.panels, std::nullopt, std::nullopt).panels);
    EXPECT_EQ(result.primaryOnTop, false);

    // Without an arrangement of its own nothing is rearranged.
    ScriptedRun plain;
    plain.script = run.script;
    const SmartLayout unarranged = plain.analyze();
    ASSERT_TRUE(unarranged.scenes);
    EXPECT_FALSE(unarranged.scenes->at(1).primaryOnTop);
    EXPECT_FALSE(unarranged.scenes->at(1).topFraction);
}

TEST(SmartSceneRun, RefusesStretchesBeyondTheVideoAndStopsWhenCancelled) {
    struct Case {
        double end;
        bool accepted;
    };
    for (const Case& c : std::vector<Case>{{20.0009, true}, {20.002, false}}) {
        ScriptedRun run;
        run.end = c.end;
        if (c.accepted)
            EXPECT_NO_THROW(run.analyze()) << c.end;
        else
            expectMorvaneError([&] { run.analyze(); }, MorvaneError::Case::invalidRange,
                               std::to_string(c.end));
    }

    ScriptedRun run;
    run.script.changes = {4.1};
    const auto token = CancellationToken::create();
    // Cancelled while the samples after 2 s are observed.
    run.script.people = [token](double t) {
        if (t > 2)
            token->cancel();
        return std::vector<SubjectBox>{};
    };
    EXPECT_THROW(run.analyze(token), CancelledError);
}

} // namespace
