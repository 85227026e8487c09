#include "platform/image/PerspectiveWarp.h"

#include "platform/image/OpenCvImage.h"
#include "platform/image/PixelFormat.h"

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace morvane::image {

QImage perspectiveWarp(const QImage& source, const std::array<QPointF, 4>& corners, bool opaque) {
    if (source.isNull() || !isFourByteImage(source))
        return {};
    const auto w = static_cast<float>(source.width());
    const auto h = static_cast<float>(source.height());
    const std::array<cv::Point2f, 4> from{cv::Point2f(0, 0), cv::Point2f(w, 0), cv::Point2f(0, h),
                                          cv::Point2f(w, h)};
    std::array<cv::Point2f, 4> to;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        if (!std::isfinite(corners[i].x()) || !std::isfinite(corners[i].y()))
            return {};
        to[i] = cv::Point2f(static_cast<float>(corners[i].x()), static_cast<float>(corners[i].y()));
    }
    const cv::Mat homography = cv::getPerspectiveTransform(from.data(), to.data());
    if (homography.empty() || !cv::checkRange(homography))
        return {};
    QImage result(source.size(), source.format());
    cv::Mat target = matOf(result);
    // Alpha is the last byte of every four-byte format.
    const cv::Scalar border = opaque ? cv::Scalar(0, 0, 0, 255) : cv::Scalar(0, 0, 0, 0);
    cv::warpPerspective(constMatOf(source), target, homography, target.size(), cv::INTER_LINEAR,
                        cv::BORDER_CONSTANT, border);
    return result;
}

} // namespace morvane::image
