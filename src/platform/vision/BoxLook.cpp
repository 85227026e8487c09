#include "platform/vision/BoxLook.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace morvane::vision {
namespace {

constexpr int levels = 4;
// The colour histogram counts every second pixel of every second row: enough for a box of
// more than a few pixels, and a quarter of the work.
constexpr int colourStride = 2;

// The grey samples of `box` on `gray`, each at the centre of its cell, as floats.
cv::Mat sampled(const cv::Mat& gray, const cv::Rect2d& box, const cv::Size& size) {
    const double sx = box.width / size.width;
    const double sy = box.height / size.height;
    const cv::Matx23d map(sx, 0, box.x + 0.5 * sx - 0.5, 0, sy, box.y + 0.5 * sy - 0.5);
    cv::Mat patch;
    cv::warpAffine(gray, patch, map, size, cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   cv::BORDER_REPLICATE);
    cv::Mat values;
    patch.convertTo(values, CV_32F);
    return values;
}

// The colours of the box's upper and lower halves, each half's histogram summing to a half.
cv::Mat histogramOf(const cv::Mat& bgr, const cv::Rect2d& box) {
    constexpr int bins = levels * levels * levels;
    cv::Mat histogram = cv::Mat::zeros(1, 2 * bins, CV_32F);
    const cv::Rect inside =
        cv::Rect(cvRound(box.x), cvRound(box.y), std::max(1, cvRound(box.width)),
                 std::max(1, cvRound(box.height))) &
        cv::Rect(0, 0, bgr.cols, bgr.rows);
    auto* counts = histogram.ptr<float>();
    int counted[2] = {0, 0};
    const int middle = cvRound(box.y + 0.5 * box.height);
    for (int y = inside.y; y < inside.y + inside.height; y += colourStride) {
        const int half = y < middle ? 0 : 1;
        const auto* row = bgr.ptr<cv::Vec3b>(y);
        for (int x = inside.x; x < inside.x + inside.width; x += colourStride) {
            const cv::Vec3b& pixel = row[x];
            const int bin = (pixel[2] * levels / 256) * levels * levels +
                            (pixel[1] * levels / 256) * levels + pixel[0] * levels / 256;
            counts[half * bins + bin] += 1;
            ++counted[half];
        }
    }
    for (int half = 0; half < 2; ++half)
        if (counted[half] > 0)
            for (int bin = 0; bin < bins; ++bin)
                counts[half * bins + bin] /= 2.0f * float(counted[half]);
    return histogram;
}

} // namespace

BoxLook BoxLook::of(const cv::Mat& gray, const cv::Mat& bgr, const cv::Rect2d& box) {
    BoxLook look;
    look.samples = sampled(gray, box, cv::Size(columns, rows));
    look.samples -= cv::mean(look.samples)[0];
    look.colours = histogramOf(bgr, box);
    return look;
}

double BoxLook::colourLikeness(const BoxLook& other) const {
    double sum = 0;
    const auto* a = colours.ptr<float>();
    const auto* b = other.colours.ptr<float>();
    for (int i = 0; i < colours.cols; ++i)
        sum += std::sqrt(double(a[i]) * double(b[i]));
    return std::clamp(sum, 0.0, 1.0);
}

cv::Mat BoxLook::response(const cv::Mat& gray, const cv::Rect2d& area,
                          const cv::Size2d& box) const {
    const double sx = box.width / columns;
    const double sy = box.height / rows;
    const cv::Size size(std::max(columns, int(std::lround(area.width / sx))),
                        std::max(rows, int(std::lround(area.height / sy))));
    const cv::Mat region =
        sampled(gray, cv::Rect2d(area.x, area.y, size.width * sx, size.height * sy), size);
    cv::Mat result;
    cv::matchTemplate(region, samples, result, cv::TM_CCOEFF_NORMED);
    return result;
}

void BoxLook::blend(const BoxLook& newer, double rate) {
    // Into new buffers: a copied look shares its buffers with the original.
    cv::Mat mixedSamples;
    cv::Mat mixedColours;
    cv::addWeighted(samples, 1 - rate, newer.samples, rate, 0, mixedSamples);
    cv::addWeighted(colours, 1 - rate, newer.colours, rate, 0, mixedColours);
    samples = mixedSamples;
    colours = mixedColours;
}

} // namespace morvane::vision
