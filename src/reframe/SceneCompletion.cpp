/*
 * Turns the scenes closed so far and the still open one into a finished layout. run works on a
 * copy of the scenes, lays the camera runs over them, applies the initial arrangement and then
 * calls track for each scene in time order. The order matters, because track spends a shared
 * budget and run feeds it the seconds already passed for the progress. A scene that cannot be
 * tracked goes through skip and stays in the result.
 */
#include "reframe/SceneCompletion.h"

#include "core/MorvaneError.h"
#include "platform/CancelledError.h"
#include "reframe/SceneBoxes.h"
#include "reframe/VerticalReframe.h"

#include <cmath>
#include <exception>

namespace morvane {
namespace {

// A camera run that reaches the last sampled frame reaches the end of the stretch when that frame
// begins at most this many frames before it: the last frame begins one frame before the end.
constexpr double lastFrameSnap = 1.01;

const QString skippedNote = QStringLiteral(
    " Автосопровождение этой сцены пропущено: проверьте начальный кадр и движение вручную.");
const QString lostNote =
    QStringLiteral(" Трекер потерял объект; проверьте участок с удержанием последней позиции.");

SmartPanel fallbackPanel() {
    SmartPanel panel;
    panel.title = QStringLiteral("Весь кадр");
    panel.source = SceneBoxes::wholeFrame;
    panel.destination = SceneBoxes::wholeFrame;
    panel.fit = SmartFitMode::fit;
    panel.zoom = 1;
    return panel;
}

} // namespace

SceneCompletion::SceneCompletion(SmartSceneRun& run, const SmartSceneAnalyzer::TrackMany& trackMany)
    : state(run), trackMany(trackMany) {}

SmartLayout SceneCompletion::run() {
    const SmartSceneAnalyzer::Request& request = state.request;
    const SmartLayout& initial = request.initial;
    if (state.closedScenes.size() > SmartSceneAnalyzer::sceneLimit)
        state.sceneLimitReached = true;
    // The tolerance is passed in seconds: at 25 frames per second it is 1.01 / 25 = 0.0404.
    const std::vector<BakedWebcamRun> cameraRuns = BakedWebcamLayout::supportedRuns(
        state.cameraObservations, request.start, request.end, lastFrameSnap / state.rate);
    // With no cut and no camera run the initial layout is returned as it came, without tracking or
    // validation here.
    if (state.closedScenes.empty() && cameraRuns.empty()) {
        state.report(1.0);
        return initial;
    }

    std::vector<SmartScene> scenes = state.closedScenes;
    SmartScene last;
    last.start = state.sceneStart;
    last.end = request.end;
    last.needsReview = true;
    if (state.sceneLimitReached) {
        last.panels = {fallbackPanel()};
        last.note = QStringLiteral("Достигнут предел автоматического анализа сцен: дальнейшие "
                                   "переходы не разделены. Оставшийся участок вписан целиком; "
                                   "проверьте его и разделите вручную.");
    } else {
        last.panels = state.scenePanels;
        last.note = state.sceneNote;
    }
    scenes.push_back(std::move(last));

    if (!cameraRuns.empty())
        scenes = SmartSceneAnalyzer::applyingBakedRuns(
            cameraRuns, scenes, initial.panelsAt(request.start), !state.mayReplaceInitial,
            request.start, request.end);
    // Either setting alone counts. The missing one is resolved from the initial panels, so
    // arranged below receives both values and does not use its own defaults.
    const bool explicitArrangement = initial.primaryOnTop || initial.topFraction;
    for (std::size_t k = 0; k < scenes.size(); ++k) {
        SmartScene& scene = scenes[k];
        // The first scene keeps its panel places unless the initial layout may be replaced; later
        // scenes are rearranged.
        if (explicitArrangement && (k > 0 || state.mayReplaceInitial))
            scene.panels = SmartLayout::arranged(scene.panels, initial.resolvedPrimaryOnTop(),
                                                 initial.resolvedTopFraction())
                               .panels;
        scene.primaryOnTop = initial.primaryOnTop;
        scene.topFraction = initial.topFraction;
    }

    double trackedSoFar = 0;
    const double length = request.end - request.start;
    for (SmartScene& scene : scenes) {
        state.checkCancellation();
        track(scene, trackedSoFar);
        trackedSoFar += scene.end - scene.start;
        // This stage fills 0.6…1 of the progress: 40 s finished out of 100 s reports 0.6 + 0.4 *
        // 0.4 = 0.76.
        state.report(0.6 + 0.4 * trackedSoFar / length);
    }

    SmartLayout result = initial;
    // The top-level panels stay those of the initial layout; only the scenes are replaced, and the
    // whole is validated before it is handed out.
    result.scenes = std::move(scenes);
    if (!result.isValid())
        throw MorvaneError(MorvaneError::Case::invalidRange);
    state.checkCancellation();
    state.report(1.0);
    return result;
}

void SceneCompletion::track(SmartScene& scene, double before) {
    const SmartSceneAnalyzer::Request& request = state.request;
    // Indices of the panels with a subject. The same order is used for the boxes sent to the
    // tracker and for the plans that come back, so plans[k] belongs to panel subjectPanels[k].
    std::vector<std::size_t> subjectPanels;
    for (std::size_t i = 0; i < scene.panels.size(); ++i)
        if (scene.panels[i].subject)
            subjectPanels.push_back(i);
    if (subjectPanels.empty())
        return;

    const double d = scene.end - scene.start;
    // The scene must last at least two frames and fit whole into what is left of the budget. With
    // 30 s left a 40 s scene is skipped, yet a later 20 s scene can still be tracked.
    bool tracked = 2 / state.rate <= d && d <= budget;
    // The tracker starts at scene.start, so each subject box must have been taken there, within 2
    // ms. A missing subjectTime counts as the start of the request, which suits only a scene that
    // begins there.
    for (const std::size_t i : subjectPanels)
        tracked = tracked && std::abs(scene.panels[i].subjectTime.value_or(request.start) -
                                      scene.start) < 0.002;
    if (!tracked) {
        skip(scene);
        return;
    }

    std::vector<SubjectBox> subjects;
    for (const std::size_t i : subjectPanels)
        subjects.push_back(*scene.panels[i].subject);
    const double length = request.end - request.start;
    const SmartSceneAnalyzer::Progress progress = [&](double p) {
        // With 40 s done out of 100 s, half of a 20 s scene reports 0.6 + 0.4 * (0.4 + 0.1) = 0.8.
        state.report(0.6 + 0.4 * (before / length + p * d / length));
    };
    std::vector<VerticalReframe> plans;
    try {
        plans = trackMany(request.url, scene.start, scene.end, subjects, request.sourceWidth,
                          request.sourceHeight, progress, state.token);
    } catch (const CancelledError&) {
        // Rethrown ahead of the general handler, so a cancelled run ends instead of being recorded
        // as a skipped scene.
        throw;
    } catch (const std::exception&) {
        // One scene the tracker cannot follow leaves its proposal for the user to check; the
        // other scenes are kept. Its time is not taken from the budget.
        skip(scene);
        return;
    }
    bool lost = false;
    for (std::size_t k = 0; k < std::min(plans.size(), subjectPanels.size()); ++k) {
        scene.panels[subjectPanels[k]].samples = plans[k].samples;
        // More than a hundredth of a second of uncertainty in a single panel is enough; the note
        // is still added once per scene.
        lost = lost || plans[k].uncertainSeconds() > 0.01;
    }
    if (lost)
        scene.note += lostNote;
    // The budget counts seconds of video, not computing time.
    budget -= d;
}

void SceneCompletion::skip(SmartScene& scene) {
    scene.note += skippedNote;
    for (SmartPanel& panel : scene.panels) {
        // Panels without a subject are treated too. The path is copied first because panel.samples
        // is overwritten from it; testing its two ends relies on samples in time order.
        const std::vector<ReframeSample> path = panel.samples.vector();
        panel.samples =
            !path.empty() && path.front().time <= scene.start && path.back().time >= scene.end
                ? SmartSceneAnalyzer::clipped(path, scene.start, scene.end)
                : std::vector<ReframeSample>{};
    }
}

} // namespace morvane
