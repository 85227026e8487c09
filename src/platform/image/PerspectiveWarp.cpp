#include "platform/image/PerspectiveWarp.h"

#include "platform/image/OpenCvImage.h"
#include "platform/image/PixelFormat.h"

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace morvane::image {

QImage perspectiveWarp(const QImage& source, const std::array<QPointF, 4>& corners, QSize size,
                       bool opaque) {
    if (source.isNull() || !isFourByteImage(source) || size.isEmpty())
        return QImage();
    const float w = float(source.width());
    const float h = float(source.height());
    const cv::Point2f from[4] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    cv::Point2f to[4];
    for (int i = 0; i < 4; ++i) {
        if (!std::isfinite(corners[i].x()) || !std::isfinite(corners[i].y()))
            return QImage();
        to[i] = cv::Point2f(float(corners[i].x()), float(corners[i].y()));
    }
    const cv::Mat map = cv::getPerspectiveTransform(from, to);
    if (map.empty() || !cv::checkRange(map))
        return QImage();
    QImage result(size, source.format());
    cv::Mat output = matOf(result);
    // Alpha is the last byte of every four-byte format.
    const cv::Scalar border = opaque ? cv::Scalar(0, 0, 0, 255) : cv::Scalar(0, 0, 0, 0);
    cv::warpPerspective(constMatOf(source), output, map, output.size(), cv::INTER_LINEAR,
                        cv::BORDER_CONSTANT, border);
    return result;
}

} // namespace morvane::image
