#include "platform/image/GuidedFilter.h"

#include "platform/image/OpenCvImage.h"
#include "platform/image/PixelFormat.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace morvane::image {
namespace {

// The mean over the (2 radius + 1)² window around each pixel, the edges mirrored.
cv::Mat windowMean(const cv::Mat& values, int radius) {
    cv::Mat mean;
    cv::boxFilter(values, mean, CV_32F, cv::Size(2 * radius + 1, 2 * radius + 1), cv::Point(-1, -1),
                  true, cv::BORDER_REFLECT);
    return mean;
}

// Each value as a local linear function a·I + b of the grey guide I, fitted over the window
// around it by least squares with a ridge of epsilon, the coefficients then averaged over the
// windows that hold the pixel.
cv::Mat filtered(const cv::Mat& guide, const cv::Mat& values, int radius, double epsilon) {
    const cv::Mat meanGuide = windowMean(guide, radius);
    const cv::Mat meanValues = windowMean(values, radius);
    const cv::Mat variance =
        windowMean(guide.mul(guide), radius) - meanGuide.mul(meanGuide) + epsilon;
    const cv::Mat covariance = windowMean(guide.mul(values), radius) - meanGuide.mul(meanValues);
    cv::Mat slope;
    cv::divide(covariance, variance, slope);
    const cv::Mat offset = meanValues - slope.mul(meanGuide);
    return windowMean(slope, radius).mul(guide) + windowMean(offset, radius);
}

} // namespace

std::vector<float> guidedFilter(const QImage& guide, const std::vector<float>& values, int radius,
                                double epsilon) {
    if (guide.isNull() || values.size() != std::size_t(guide.width()) * std::size_t(guide.height()))
        return {};
    const QImage picture =
        guide.format() == QImage::Format_Grayscale8 ? guide : fourByteImage(guide);
    const cv::Mat source = constMatOf(picture);
    cv::Mat grey;
    if (source.channels() == 1)
        grey = source;
    else
        cv::cvtColor(source, grey,
                     channelOrder(picture).red == 0 ? cv::COLOR_RGBA2GRAY : cv::COLOR_BGRA2GRAY);
    cv::Mat steering;
    grey.convertTo(steering, CV_32F, 1.0 / 255.0);
    const cv::Mat input(guide.height(), guide.width(), CV_32F, const_cast<float*>(values.data()));
    const cv::Mat output = filtered(steering, input, radius, epsilon);
    std::vector<float> result(values.size());
    for (int row = 0; row < output.rows; ++row) {
        const float* line = output.ptr<float>(row);
        for (int column = 0; column < output.cols; ++column)
            result[std::size_t(row) * std::size_t(output.cols) + std::size_t(column)] =
                std::clamp(line[column], 0.0f, 1.0f);
    }
    return result;
}

} // namespace morvane::image
