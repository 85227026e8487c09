#include "reframe/SceneCutDetector.h"

#include <algorithm>

namespace morvane {

SceneCutDetector::SceneCutDetector(SmartSceneRun& run, SceneObserver& observer, SceneFrame first)
    : state(run), observer(observer), previous(std::move(first)) {}

void SceneCutDetector::run() {
    const std::size_t n = state.samples.size();
    for (std::size_t i = 1; i < n; ++i) {
        state.checkCancellation();
        SceneFrame frame = observer.next(state.token);
        state.cameraObservations.push_back({frame.time, frame.bakedLayout, frame.facelessLayouts});
        decide(frame);
        state.report(std::min(0.6 * double(i) / double(n - 1), 0.6));
        previous = std::move(frame);
    }
    if (pending && SmartSceneAnalyzer::visualCut(pending->before, pending->after) &&
        !overSceneLimit())
        place(refined(*pending), Placement::atEnd);
    pending.reset();
    if (overSceneLimit())
        state.sceneLimitReached = true;
}

void SceneCutDetector::decide(SceneFrame frame) {
    const double shortest = std::max(3 / state.rate, 0.35);
    // A jump judged now lies in the frames since the sample before the previous one at most: it
    // is placed at its frame, without halving.
    const std::optional<double> jump = jumps.take(frame.steps);
    const auto placeJump = [&] {
        if (!jump || *jump - state.sceneStart < shortest)
            return false;
        if (overSceneLimit())
            state.sceneLimitReached = true;
        else
            place(*jump <= previous.time ? previous : frame, Placement::inRange, *jump);
        return true;
    };
    if (!pending) {
        if (!placeJump() && frame.time - state.sceneStart >= shortest &&
            SmartSceneAnalyzer::changed(previous, frame))
            pending = Change{previous, frame};
        return;
    }
    const Change change = std::move(*pending);
    pending.reset();
    // Back to the old picture, or a new arrangement still moving: no cut. A hard cut stands on
    // the picture alone, since the people found on both sides of it come and go from frame to
    // frame.
    if (!SmartSceneAnalyzer::changed(change.before, frame) ||
        (!SmartSceneAnalyzer::visualCut(change.before, change.after) &&
         SmartSceneAnalyzer::layoutChanged(change.after.peopleBoxes(), frame.peopleBoxes()))) {
        placeJump();
        return;
    }
    if (overSceneLimit()) {
        state.sceneLimitReached = true;
        return;
    }
    place(refined(change), Placement::inRange);
    placeJump();
}

SceneFrame SceneCutDetector::refined(const Change& change) {
    SceneFrame lower = change.before;
    SceneFrame upper = change.after;
    // A hard cut is halved on the picture alone, for the same reason.
    const bool hardCut = SmartSceneAnalyzer::visualCut(lower, upper);
    const auto differs = [hardCut](const SceneFrame& a, const SceneFrame& b) {
        return hardCut ? SmartSceneAnalyzer::visualCut(a, b) : SmartSceneAnalyzer::changed(a, b);
    };
    for (std::size_t steps = 0; steps < SmartSceneAnalyzer::maximumRefinementSteps;) {
        if (upper.time - lower.time <= 1.1 / state.rate)
            break;
        state.checkCancellation();
        SceneFrame middle = observer.at((lower.time + upper.time) * 0.5, state.token);
        ++steps;
        // The reader gave one of the ends again: halving cannot get closer.
        if (!(middle.time > lower.time + 0.0001 && middle.time < upper.time - 0.0001))
            break;
        if (differs(lower, middle))
            upper = std::move(middle);
        else
            lower = std::move(middle);
    }
    return upper;
}

void SceneCutDetector::place(const SceneFrame& upper, Placement placement,
                             std::optional<double> at) {
    const double end = state.request.end;
    double cut = std::max(at.value_or(upper.time), state.sceneStart + 1 / state.rate);
    if (placement == Placement::inRange)
        cut = std::min(cut, end - 0.5 / state.rate);
    else if (!(cut < end - 1 / state.rate))
        return;
    if (!(state.sceneStart + 0.01 < cut))
        return;

    SmartScene scene;
    scene.start = state.sceneStart;
    scene.end = cut;
    scene.panels = state.scenePanels;
    scene.needsReview = true;
    scene.note = state.sceneNote;
    state.closedScenes.push_back(std::move(scene));

    const SmartSceneProposal proposal = SmartSceneAnalyzer::proposal(
        upper.peopleBoxes(), upper.rectangles, SmartSceneAnalyzer::priority(upper),
        state.request.initial.panelsAt(state.request.start), cut);
    state.sceneStart = cut;
    state.scenePanels = proposal.panels;
    state.sceneNote = proposal.note;
}

bool SceneCutDetector::overSceneLimit() const {
    return state.closedScenes.size() > SmartSceneAnalyzer::sceneLimit;
}

} // namespace morvane
