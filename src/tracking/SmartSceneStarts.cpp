/*
 * Copies scene start times out of a plan, testing each optional level before going deeper, so a
 * missing level gives an empty list.
 */
#include "tracking/SmartSceneStarts.h"

#include "reframe/VerticalReframe.h"

namespace morvane {

std::vector<double> smartSceneStarts(const std::optional<VerticalReframe>& plan) {
    std::vector<double> starts;
    if (plan && plan->stackedLayout && plan->stackedLayout->smart &&
        plan->stackedLayout->smart->scenes)
        for (const SmartScene& scene : *plan->stackedLayout->smart->scenes)
            starts.push_back(scene.start);
    return starts;
}

} // namespace morvane
