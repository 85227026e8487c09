#pragma once

#include "reframe/BakedWebcamObservation.h"
#include "reframe/SmartSceneAnalyzer.h"

#include <QString>

#include <vector>

namespace morvane {

// The state one smart scene analysis shares between its stages: set up from the first frame,
// advanced by the cut detection, finished by the completion. Belongs to the analysing thread.
struct SmartSceneRun {
    const SmartSceneAnalyzer::Request& request;
    const SmartSceneAnalyzer::Progress& onProgress;
    const CancellationTokenPtr& token;

    double rate = 30;
    std::vector<double> samples;
    std::vector<SmartPanel> initialPanels;
    // Whether a baked camera run and the primary arrangement may rewrite the first scene.
    bool mayReplaceInitial = false;
    // One per sampled frame (frames read only to refine a cut are left out).
    std::vector<BakedWebcamObservation> cameraObservations;
    std::vector<SmartScene> closedScenes;
    // The scene being built.
    double sceneStart = 0;
    std::vector<SmartPanel> scenePanels;
    QString sceneNote;
    // Set once more cuts were found than the layout may hold.
    bool sceneLimitReached = false;

    void checkCancellation() const { morvane::checkCancellation(token); }
    void report(double progress) const {
        if (onProgress)
            onProgress(progress);
    }
};

} // namespace morvane
