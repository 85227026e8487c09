#pragma once

#include "reframe/SceneFrame.h"

#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

namespace morvane {

// Finds the cuts of a stretch in the jumps of its frames (FrameStep), frame by frame: a cut is a
// frame the picture jumps into far more than into the frames around it, alone: the picture does
// not jump as much into the frame before it or out of it into the next (as it does into a flash
// or a single damaged frame and back). The steps come in time order, sample by sample; a frame
// is judged once the step after it is known.
class JumpCutFinder {
public:
    // A cut's jump is at least `leastJump` and `ratio` times the median jump of the `window`
    // frames on either side (taken as at least `leastMedian`); the frames before and after it
    // jump less than `backShare` of it.
    static constexpr double leastJump = 0.012;
    static constexpr double ratio = 6;
    static constexpr double leastMedian = 0.002;
    static constexpr std::size_t window = 6;
    static constexpr double backShare = 0.5;

    // Takes the next steps in; the time of the first cut they show (the frame the picture jumped
    // into), if any, among the frames that can now be judged.
    std::optional<double> take(const std::vector<FrameStep>& steps);

private:
    // The steps around the ones not judged yet, oldest first.
    std::deque<FrameStep> recent;
    // How many of `recent` are judged.
    std::size_t judged = 0;
};

} // namespace morvane
