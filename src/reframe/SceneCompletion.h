#pragma once

#include "reframe/SmartLayout.h"
#include "reframe/SmartSceneAnalyzer.h"
#include "reframe/SmartSceneRun.h"

namespace morvane {

// The last stage of a smart scene analysis: closes the last scene, lays the baked camera runs
// over the scenes, gives them the initial layout's arrangement, tracks each scene's subjects
// within the run's budget and assembles the result. The scenes are finished in a copy, so a
// failure leaves no partial layout.
class SceneCompletion {
public:
    SceneCompletion(SmartSceneRun& run, const SmartSceneAnalyzer::TrackMany& trackMany);

    SmartLayout run();

private:
    void track(SmartScene& scene, double before);

    SmartSceneRun& state;
    const SmartSceneAnalyzer::TrackMany& trackMany;
    double budget = SmartSceneAnalyzer::trackingBudget;
};

} // namespace morvane
