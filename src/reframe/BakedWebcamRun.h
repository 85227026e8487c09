#pragma once

#include "reframe/BakedWebcamLayout.h"

namespace morvane {

// A stretch of time [start, end] with one steady baked camera layout.
struct BakedWebcamRun {
    double start = 0;
    double end = 0;
    BakedWebcamLayout layout;
    bool operator==(const BakedWebcamRun&) const = default;
};

} // namespace morvane
