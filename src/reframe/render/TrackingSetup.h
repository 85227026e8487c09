#pragma once

#include "core/SubjectBox.h"

#include <QImage>

#include <vector>

namespace morvane {

// What the subject chooser shows: the frame and one box per person found on it.
struct TrackingSetup {
    // At most 1280 pixels on its long side, upright.
    QImage image;
    // Normalised to the frame, left to right, then top to bottom.
    std::vector<SubjectBox> candidates;
    // The time asked for, not the decoded frame's own.
    double time = 0;
};

} // namespace morvane
