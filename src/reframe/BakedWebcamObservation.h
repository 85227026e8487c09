#pragma once

#include "reframe/BakedWebcamLayout.h"

#include <optional>
#include <vector>

namespace morvane {

// What the camera detection found on one analysed frame.
struct BakedWebcamObservation {
    double time = 0;
    // Absent when the frame holds no camera window.
    std::optional<BakedWebcamLayout> layout;
    // The layouts of the windows placed as a camera can be that showed no face (a speaker who
    // looks away): a run of a camera that showed one goes on through them.
    std::vector<BakedWebcamLayout> faceless;
};

} // namespace morvane
