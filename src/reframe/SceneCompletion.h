#pragma once

#include "reframe/SmartLayout.h"
#include "reframe/SmartSceneAnalyzer.h"
#include "reframe/SmartSceneRun.h"

namespace morvane {

// The last stage of a smart scene analysis: closes the last scene, lays the baked camera runs
// over the scenes, gives them the initial layout's arrangement, tracks each scene's subjects
// within the run's budget and assembles the result. A scene whose tracking fails is left untracked
// with a note, like one over the budget. The scenes are finished in a copy, so a failure leaves
// no partial layout.
class SceneCompletion {
public:
    SceneCompletion(SmartSceneRun& run, const SmartSceneAnalyzer::TrackMany& trackMany);

    SmartLayout run();

private:
    void track(SmartScene& scene, double before);
    // The scene left untracked: the skipped-tracking note, and each path clipped to the scene
    // when it covers it, else emptied.
    void skip(SmartScene& scene);

    SmartSceneRun& state;
    const SmartSceneAnalyzer::TrackMany& trackMany;
    double budget = SmartSceneAnalyzer::trackingBudget;
};

} // namespace morvane
