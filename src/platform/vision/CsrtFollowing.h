#pragma once

#include <opencv2/tracking.hpp>

namespace morvane {

// The CSRT settings with which the box follower follows a box frame after frame. A step's cost
// is mostly the filter's learning: for each of its 29 feature channels (18 of HOG, 10 colour
// names, grey) two Fourier transforms per ADMM iteration on a map of the template's size, the
// channels side by side on OpenCV's threads. The benchmarks' bare tracking loops take the same
// settings.
cv::TrackerCSRT::Params csrtFollowingParams();

} // namespace morvane
