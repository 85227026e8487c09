#pragma once

#include "reframe/SceneFrame.h"
#include "reframe/SceneObserver.h"
#include "reframe/SmartSceneRun.h"

#include <optional>

namespace morvane {

// The cut detection of a smart scene analysis: walks the samples after the first, holds a
// change until the next sample confirms it, refines the cut by halving the interval between
// the two samples, closes the scene and opens the next with a proposal of its own.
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
    void place(const SceneFrame& upper, Placement placement);
    bool overSceneLimit() const;

    SmartSceneRun& state;
    SceneObserver& observer;
    SceneFrame previous;
    std::optional<Change> pending;
};

} // namespace morvane
