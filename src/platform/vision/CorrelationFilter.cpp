#include "platform/vision/CorrelationFilter.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace morvane::vision {
namespace {

constexpr int side = 64;
// The box takes the middle half of the filter's picture on each axis, less of it where twice the
// box would reach beyond the picture on both sides.
constexpr double widestContext = 2.0;
constexpr double narrowestContext = 1.25;
// The wanted peak's spread, pixels of the filter's picture.
constexpr double peakSpread = 2.0;
// Keeps the division from blowing up where the pictures had no energy.
constexpr double regulariser = 1e-2;
// The peak's surroundings left out of the sidelobe.
constexpr int peakWindow = 5;

// The first picture is learnt turned and scaled a little as well, so that the filter answers
// the subject's next pictures, not that one alone.
constexpr double turns[] = {0, -0.1, 0.1, -0.05, 0.05, 0, 0, 0, 0};
constexpr double scales[] = {1, 1, 1, 1, 1, 0.92, 1.08, 0.96, 1.04};

cv::Rect2d contextOf(const cv::Rect2d& box, double context) {
    const double width = std::max(box.width, 2.0) * context;
    const double height = std::max(box.height, 2.0) * context;
    return {box.x + 0.5 * box.width - 0.5 * width, box.y + 0.5 * box.height - 0.5 * height, width,
            height};
}

} // namespace

CorrelationFilter::CorrelationFilter(const cv::Mat& gray, const cv::Rect2d& box)
    : context(std::clamp(
          std::min(gray.cols / std::max(box.width, 1.0), gray.rows / std::max(box.height, 1.0)),
          narrowestContext, widestContext)) {
    cv::createHanningWindow(window, cv::Size(side, side), CV_32F);
    cv::Mat wanted(side, side, CV_32F);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const double dx = x - side / 2;
            const double dy = y - side / 2;
            wanted.at<float>(y, x) =
                float(std::exp(-(dx * dx + dy * dy) / (2 * peakSpread * peakSpread)));
        }
    cv::dft(wanted, target, cv::DFT_COMPLEX_OUTPUT);
    numerator = cv::Mat::zeros(target.size(), target.type());
    denominator = cv::Mat::zeros(target.size(), target.type());
    for (std::size_t i = 0; i < std::size(turns); ++i) {
        const cv::Mat picture = spectrumOf(gray, box, turns[i], scales[i]);
        cv::Mat top;
        cv::Mat bottom;
        cv::mulSpectrums(target, picture, top, 0, true);
        cv::mulSpectrums(picture, picture, bottom, 0, true);
        numerator += top;
        denominator += bottom;
    }
    divide();
}

void CorrelationFilter::divide() {
    // The filter is numerator / denominator, element by element (the denominator is real).
    cv::Mat planes[2];
    cv::split(numerator, planes);
    cv::Mat energy[2];
    cv::split(denominator, energy);
    const cv::Mat divisor = energy[0] + regulariser;
    planes[0] /= divisor;
    planes[1] /= divisor;
    cv::merge(planes, 2, filter);
}

cv::Mat CorrelationFilter::spectrumOf(const cv::Mat& gray, const cv::Rect2d& box, double turn,
                                      double scale) const {
    const cv::Rect2d area = contextOf(box, context);
    const double sx = scale * area.width / side;
    const double sy = scale * area.height / side;
    // From the filter's picture to the grey picture: scaled, turned about the centre.
    const double c = std::cos(turn);
    const double s = std::sin(turn);
    const cv::Point2d middle(area.x + 0.5 * area.width, area.y + 0.5 * area.height);
    const double h = 0.5 * (side - 1);
    const cv::Matx23d map(sx * c, -sy * s, middle.x - (sx * c * h - sy * s * h), sx * s, sy * c,
                          middle.y - (sx * s * h + sy * c * h));
    cv::Mat patch;
    cv::warpAffine(gray, patch, map, cv::Size(side, side), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   cv::BORDER_REPLICATE);
    cv::Mat values;
    patch.convertTo(values, CV_32F);
    cv::log(values + 1.0f, values);
    cv::Scalar mean;
    cv::Scalar spread;
    cv::meanStdDev(values, mean, spread);
    values = (values - mean[0]) / (spread[0] + 1e-5);
    values = values.mul(window);
    cv::Mat spectrum;
    cv::dft(values, spectrum, cv::DFT_COMPLEX_OUTPUT);
    return spectrum;
}

CorrelationFilter::Answer CorrelationFilter::answer(const cv::Mat& gray,
                                                    const cv::Rect2d& box) const {
    const cv::Mat picture = spectrumOf(gray, box, 0, 1);
    cv::Mat product;
    cv::mulSpectrums(picture, filter, product, 0, false);
    cv::Mat response;
    cv::idft(product, response, cv::DFT_REAL_OUTPUT | cv::DFT_SCALE);

    double peak = 0;
    cv::Point at;
    cv::minMaxLoc(response, nullptr, &peak, nullptr, &at);
    cv::Mat outside(response.size(), CV_8U, cv::Scalar(255));
    cv::rectangle(
        outside,
        cv::Rect(at.x - peakWindow, at.y - peakWindow, 2 * peakWindow + 1, 2 * peakWindow + 1),
        cv::Scalar(0), cv::FILLED);
    cv::Scalar mean;
    cv::Scalar spread;
    cv::meanStdDev(response, mean, spread, outside);
    const cv::Rect2d area = contextOf(box, context);
    // The peak between cells: the top of a parabola through it and its neighbours on each axis.
    const auto between = [&](int x, int y, int dx, int dy) {
        const int x0 = (x - dx + side) % side;
        const int y0 = (y - dy + side) % side;
        const int x1 = (x + dx) % side;
        const int y1 = (y + dy) % side;
        const double before = response.at<float>(y0, x0);
        const double after = response.at<float>(y1, x1);
        const double curve = before - 2 * peak + after;
        return curve < 0 ? std::clamp(0.5 * (before - after) / curve, -0.5, 0.5) : 0.0;
    };
    const double px = at.x + between(at.x, at.y, 1, 0);
    const double py = at.y + between(at.x, at.y, 0, 1);
    Answer result;
    result.centre = cv::Point2d(box.x + 0.5 * box.width + (px - side / 2) * area.width / side,
                                box.y + 0.5 * box.height + (py - side / 2) * area.height / side);
    result.peakToSidelobe = spread[0] > 1e-9 ? (peak - mean[0]) / spread[0] : 0;
    return result;
}

void CorrelationFilter::learn(const cv::Mat& gray, const cv::Rect2d& box, double rate) {
    const cv::Mat picture = spectrumOf(gray, box, 0, 1);
    cv::Mat top;
    cv::Mat bottom;
    cv::mulSpectrums(target, picture, top, 0, true);
    cv::mulSpectrums(picture, picture, bottom, 0, true);
    numerator = (1 - rate) * numerator + rate * top;
    denominator = (1 - rate) * denominator + rate * bottom;
    divide();
}

} // namespace morvane::vision
