#pragma once

#include "reframe/BakedWebcamLayout.h"

#include <optional>

namespace morvane {

// What the camera detection found on one analysed frame.
struct BakedWebcamObservation {
    double time = 0;
    // Absent when the frame holds no camera window.
    std::optional<BakedWebcamLayout> layout;
};

} // namespace morvane
