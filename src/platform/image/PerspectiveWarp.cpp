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
    // A map without tilt (a move, scale or turn) keeps lines parallel: warped affinely, which
    // costs about two thirds as much, it gives the same picture, its samples placed on the same
    // thirty-second of a pixel or the next.
    const double* projective = map.ptr<double>(2);
    if (std::abs(projective[0]) * w + std::abs(projective[1]) * h <= 1e-6 * std::abs(projective[2]))
        cv::warpAffine(constMatOf(source), output, map.rowRange(0, 2) / projective[2],
                       output.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, border);
    else
        cv::warpPerspective(constMatOf(source), output, map, output.size(), cv::INTER_LINEAR,
                            cv::BORDER_CONSTANT, border);
    return result;
}

} // namespace morvane::image
