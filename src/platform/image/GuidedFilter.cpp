#include "platform/image/GuidedFilter.h"

#include "platform/image/OpenCvImage.h"
#include "platform/image/PixelFormat.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc/edge_filter.hpp>

#include <algorithm>

namespace morvane::image {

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
    cv::Mat filtered;
    cv::ximgproc::guidedFilter(steering, input, filtered, radius, epsilon);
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
