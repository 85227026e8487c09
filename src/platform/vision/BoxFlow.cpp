#include "platform/vision/BoxFlow.h"

#include <opencv2/video/tracking.hpp>

#include <algorithm>

namespace morvane::vision {
namespace {

constexpr int gridSide = 6;
// Lucas–Kanade's window and pyramid: 11 pixels on three levels follow moves of some 40 pixels.
const cv::Size window(11, 11);
constexpr int pyramidLevels = 3;

// The middle of at least one value.
double median(std::vector<double> values) {
    const auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

} // namespace

std::vector<cv::Mat> BoxFlow::pyramidOf(const cv::Mat& gray) {
    std::vector<cv::Mat> pyramid;
    // Without derivatives: for a few dozen points Lucas–Kanade works them out faster on its own
    // windows than the pyramid does over whole pictures.
    cv::buildOpticalFlowPyramid(gray, pyramid, window, pyramidLevels, false);
    return pyramid;
}

BoxFlow BoxFlow::between(const std::vector<cv::Mat>& before, const std::vector<cv::Mat>& after,
                         const cv::Rect2d& box) {
    std::vector<cv::Point2f> start;
    start.reserve(gridSide * gridSide);
    for (int i = 0; i < gridSide; ++i)
        for (int j = 0; j < gridSide; ++j)
            start.emplace_back(float(box.x + (j + 0.5) * box.width / gridSide),
                               float(box.y + (i + 0.5) * box.height / gridSide));
    std::vector<cv::Point2f> landed;
    std::vector<cv::Point2f> back;
    std::vector<uchar> forward;
    std::vector<uchar> backward;
    std::vector<float> unused;
    const cv::TermCriteria stop(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 10, 0.03);
    cv::calcOpticalFlowPyrLK(before, after, start, landed, forward, unused, window, pyramidLevels,
                             stop);
    cv::calcOpticalFlowPyrLK(after, before, landed, back, backward, unused, window, pyramidLevels,
                             stop);
    std::vector<double> dx;
    std::vector<double> dy;
    for (std::size_t k = 0; k < start.size(); ++k) {
        if (forward[k] && backward[k] && cv::norm(back[k] - start[k]) <= reliableError) {
            dx.push_back(landed[k].x - start[k].x);
            dy.push_back(landed[k].y - start[k].y);
        }
    }
    BoxFlow flow;
    flow.reliable = double(dx.size()) / double(start.size());
    if (!dx.empty())
        flow.shift = cv::Point2d(median(dx), median(dy));
    return flow;
}

} // namespace morvane::vision
