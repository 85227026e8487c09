#include "platform/image/GuidedFilter.h"

#include "platform/image/OpenCvImage.h"
#include "platform/image/PixelFormat.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace morvane::image {

namespace {

// The mean of each pixel's (2 radius + 1)-square neighbourhood, edges mirrored.
cv::Mat boxMean(const cv::Mat& values, int radius) {
    cv::Mat mean;
    cv::boxFilter(values, mean, CV_32F, cv::Size(2 * radius + 1, 2 * radius + 1), cv::Point(-1, -1),
                  true, cv::BORDER_REFLECT);
    return mean;
}

// The filter of a one-channel guide: in each window the map is the guide's linear function
// a·I + b that fits it best, a regularised by epsilon; each pixel takes the mean of the
// windows' a and b that cover it.
cv::Mat filteredBy(const cv::Mat& guide, const cv::Mat& input, int radius, double epsilon) {
    const cv::Mat guideMean = boxMean(guide, radius);
    const cv::Mat inputMean = boxMean(input, radius);
    const cv::Mat variance = boxMean(guide.mul(guide), radius) - guideMean.mul(guideMean);
    const cv::Mat covariance = boxMean(guide.mul(input), radius) - guideMean.mul(inputMean);
    const cv::Mat slope = covariance / (variance + epsilon);
    const cv::Mat offset = inputMean - slope.mul(guideMean);
    return boxMean(slope, radius).mul(guide) + boxMean(offset, radius);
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
    const cv::Mat filtered = filteredBy(steering, input, radius, epsilon);
    std::vector<float> result(values.size());
    for (int row = 0; row < filtered.rows; ++row) {
        const float* line = filtered.ptr<float>(row);
        for (int column = 0; column < filtered.cols; ++column)
            result[std::size_t(row) * std::size_t(filtered.cols) + std::size_t(column)] =
                std::clamp(line[column], 0.0f, 1.0f);
    }
    return result;
}

} // namespace morvane::image
