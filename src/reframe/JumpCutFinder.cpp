/*
 * Keeps a sliding queue of steps across calls and judges those that have a successor, comparing a
 * step with its neighbours and the local median.
 */
#include "reframe/JumpCutFinder.h"

#include <algorithm>

namespace morvane {

std::optional<double> JumpCutFinder::take(const std::vector<FrameStep>& steps) {
    recent.insert(recent.end(), steps.begin(), steps.end());
    std::optional<double> cut;
    for (; judged + 1 < recent.size(); ++judged) {
        const FrameStep& step = recent[judged];
        // The picture jumps into a flash and back out of it.
        const bool jumpsBack = recent[judged + 1].jump >= backShare * step.jump ||
                               (judged > 0 && recent[judged - 1].jump >= backShare * step.jump);
        // Once a cut is found, later steps of this call are still passed as judged, so a second
        // cut among them is not reported.
        if (cut || step.jump < leastJump || jumpsBack)
            continue;
        std::vector<double> around;
        const std::size_t first = judged > window ? judged - window : 0;
        const std::size_t last = std::min(judged + window, recent.size() - 1);
        for (std::size_t i = first; i <= last; ++i)
            if (i != judged)
                around.push_back(recent[i].jump);
        const auto middle = around.begin() + std::ptrdiff_t(around.size() / 2);
        std::nth_element(around.begin(), middle, around.end());
        // The floor matters in still pictures, where a median near zero would make tiny jumps
        // count.
        if (step.jump >= ratio * std::max(*middle, leastMedian))
            cut = step.time;
    }
    // Only the window before the first frame not judged is needed again.
    while (judged > window) {
        // Index and queue shrink together, so `judged` still points at the same step.
        recent.pop_front();
        --judged;
    }
    return cut;
}

} // namespace morvane
