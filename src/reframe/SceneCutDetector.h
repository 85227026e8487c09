#pragma once

#include "reframe/JumpCutFinder.h"
#include "reframe/SceneFrame.h"
#include "reframe/SceneObserver.h"
#include "reframe/SmartSceneRun.h"

#include <optional>

namespace morvane {

// The cut detection of a smart scene analysis: walks the samples after the first, holds a
// change until the next sample confirms it, refines the cut by halving the interval between
// the two samples, closes the scene and opens the next with a proposal of its own. A cut that
// neither the picture's signature nor the people show (one fixed camera, the same place, its
// people elsewhere) is found on the frames' jumps (JumpCutFinder) and placed at its frame.
class SceneCutDetector {
public:
    SceneCutDetector(SmartSceneRun& run, SceneObserver& observer, SceneFrame first);

    // Observes every remaining sample, then settles a change still pending at the end.
    void run();

private:
    struct Change {
        SceneFrame before;
        SceneFrame after;
    };
    enum class Placement { inRange, atEnd };

    void decide(SceneFrame frame);
    // The earliest frame seen that belongs to the new scene.
    SceneFrame refined(const Change& change);
    // Closes the scene at `upper`'s time, or at `at` when given, and opens the next with the
    // proposal of `upper`.
    void place(const SceneFrame& upper, Placement placement, std::optional<double> at = {});
    bool overSceneLimit() const;

    SmartSceneRun& state;
    SceneObserver& observer;
    SceneFrame previous;
    std::optional<Change> pending;
    JumpCutFinder jumps;
};

} // namespace morvane
