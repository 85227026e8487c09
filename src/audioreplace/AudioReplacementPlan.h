#pragma once

#include "audioreplace/AudioReplacementPiece.h"
#include "audioreplace/AudioReplacementRange.h"

#include <vector>

namespace morvane {

// Which source plays at every moment of the video (AudioReplacementPlanner::make).
struct AudioReplacementPlan {
    // The video length the plan covers; 0 when the planner had no usable length.
    double duration = 0;
    // Ascending, touching, from 0 to duration.
    std::vector<AudioReplacementPiece> pieces;
    // The stretches no usable recording covers, ascending, adjacent ones joined.
    std::vector<AudioReplacementRange> gaps;

    bool operator==(const AudioReplacementPlan&) const = default;

    // The covered fraction 0…1; 0 when duration is not above 0.
    double coverage() const;
    // Whether some recording plays somewhere.
    bool hasReplacement() const;
};

} // namespace morvane
