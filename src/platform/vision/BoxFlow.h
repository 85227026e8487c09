#pragma once

#include <opencv2/core.hpp>

#include <vector>

namespace morvane::vision {

// How the content of a box moved from one grey picture to the next, measured as MedianFlow
// does (a forward-backward check): points on a 6 × 6 grid inside the box followed forward with
// pyramidal Lucas–Kanade, then back from where they landed; a point is reliable when it comes
// back within `reliableError` pixels of where it started.
struct BoxFlow {
    static constexpr double reliableError = 1.0;

    // The median move of the reliable points, pixels; none moved when no point is reliable.
    cv::Point2d shift;
    // The share of the points that are reliable.
    double reliable = 0;

    // The pyramid of a grey picture that `between` follows points on.
    static std::vector<cv::Mat> pyramidOf(const cv::Mat& gray);
    // The flow of `box` (pixels) from the picture of `before` to that of `after`.
    static BoxFlow between(const std::vector<cv::Mat>& before, const std::vector<cv::Mat>& after,
                           const cv::Rect2d& box);
};

} // namespace morvane::vision
