#pragma once

#include <opencv2/tracking.hpp>

namespace morvane {

// The CSRT settings with which the box follower follows a box frame after frame: without its
// colour-histogram segmentation (most of a step's cost; the follower's own templates judge each
// answer anyway) and with 17 scales in place of 33, about half the cost of a step with the
// defaults. The benchmarks' bare tracking loops take the same settings.
cv::TrackerCSRT::Params csrtFollowingParams();

} // namespace morvane
