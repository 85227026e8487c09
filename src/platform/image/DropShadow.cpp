#include "platform/image/DropShadow.h"

#include "platform/image/OpenCvImage.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace morvane::image {

namespace {

cv::Mat gaussian(const cv::Mat& plane, double sigma) {
    const int kernel = 2 * int(std::ceil(4 * sigma)) + 1;
    cv::Mat blurred;
    cv::GaussianBlur(plane, blurred, cv::Size(kernel, kernel), sigma, sigma, cv::BORDER_CONSTANT);
    return blurred;
}

} // namespace

QImage dropShadow(const QImage& layer, double sigma, double opacity, int margin, QPointF offset) {
    if (layer.isNull() || layer.depth() != 32 || margin < 0 || !std::isfinite(sigma) ||
        !(sigma > 0) || !std::isfinite(offset.x()) || !std::isfinite(offset.y()))
        return QImage();
    // The alpha byte: the last of RGBA8888 and, on a little-endian machine, of ARGB32.
    cv::Mat alpha;
    cv::extractChannel(constMatOf(layer), alpha, 3);
    const cv::Size grown(layer.width() + 2 * margin, layer.height() + 2 * margin);
    const cv::Matx23d move(1, 0, margin + offset.x(), 0, 1, margin + offset.y());
    cv::Mat placed;
    cv::warpAffine(alpha, placed, move, grown, cv::INTER_LINEAR, cv::BORDER_CONSTANT, 0);
    // A wide blur leaves nothing finer than a few pixels: it is made on the alpha reduced so
    // that sigma spans about four of its pixels (the cost falls with the cube of the reduction),
    // and scaled back up.
    const int reduction = std::max(1, int(sigma / 4));
    cv::Mat blurred;
    if (reduction == 1) {
        blurred = gaussian(placed, sigma);
    } else {
        cv::Mat reduced;
        cv::resize(placed, reduced,
                   cv::Size((grown.width + reduction - 1) / reduction,
                            (grown.height + reduction - 1) / reduction),
                   0, 0, cv::INTER_AREA);
        cv::resize(gaussian(reduced, sigma / reduction), blurred, grown, 0, 0, cv::INTER_LINEAR);
    }
    const double scale = std::clamp(std::isfinite(opacity) ? opacity : 0.0, 0.0, 1.0);
    if (scale != 1)
        blurred.convertTo(blurred, CV_8U, scale);
    QImage shadow(grown.width, grown.height, QImage::Format_RGBA8888_Premultiplied);
    shadow.fill(Qt::transparent);
    cv::Mat pixels = matOf(shadow);
    const int toAlpha[] = {0, 3};
    cv::mixChannels(&blurred, 1, &pixels, 1, toAlpha, 1);
    return shadow;
}

} // namespace morvane::image
