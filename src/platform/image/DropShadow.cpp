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

// `plane` on a zero plane of `size` with its top-left pixel at `at`; what falls outside is cut.
cv::Mat placedAt(const cv::Mat& plane, cv::Size size, cv::Point at) {
    cv::Mat placed = cv::Mat::zeros(size, plane.type());
    const cv::Rect target = cv::Rect(at, plane.size()) & cv::Rect(cv::Point(), size);
    if (!target.empty())
        plane(target - at).copyTo(placed(target));
    return placed;
}

// `plane` moved by `fraction` of a pixel (0 to 1) to the right, or down: each pixel mixes
// itself with the one before it, as linear interpolation does. Zero comes in at the edge.
cv::Mat movedByFraction(const cv::Mat& plane, double fraction, bool down) {
    if (fraction <= 0 || plane.empty())
        return plane;
    const cv::Size size = plane.size();
    const cv::Rect first = down ? cv::Rect(0, 0, size.width, 1) : cv::Rect(0, 0, 1, size.height);
    const cv::Rect rest = down ? cv::Rect(0, 1, size.width, size.height - 1)
                               : cv::Rect(1, 0, size.width - 1, size.height);
    const cv::Rect before = down ? cv::Rect(0, 0, size.width, size.height - 1)
                                 : cv::Rect(0, 0, size.width - 1, size.height);
    cv::Mat moved(size, plane.type());
    plane(first).convertTo(moved(first), plane.type(), 1 - fraction);
    if (!rest.empty())
        cv::addWeighted(plane(rest), 1 - fraction, plane(before), fraction, 0, moved(rest));
    return moved;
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
    // A wide blur leaves nothing finer than a few pixels: it is made on the alpha reduced so
    // that sigma spans about four of its pixels (the cost falls with the cube of the reduction),
    // and scaled back up. The plane is padded with zeros to whole blocks of the reduction, which
    // averages them at a fraction of the cost of blocks of a fractional size.
    const int reduction = std::max(1, int(sigma / 4));
    const cv::Size padded((grown.width + reduction - 1) / reduction * reduction,
                          (grown.height + reduction - 1) / reduction * reduction);
    // Moved by whole pixels, then by what is left of a pixel across and down: a pure move, at a
    // fraction of a general warp's cost.
    const double x = std::clamp(margin + offset.x(), -double(grown.width), double(grown.width));
    const double y = std::clamp(margin + offset.y(), -double(grown.height), double(grown.height));
    const cv::Point whole(int(std::floor(x)), int(std::floor(y)));
    const cv::Mat placed = movedByFraction(
        movedByFraction(placedAt(alpha, padded, whole), x - whole.x, false), y - whole.y, true);
    cv::Mat blurred;
    if (reduction == 1) {
        blurred = gaussian(placed, sigma);
    } else {
        cv::Mat reduced;
        cv::resize(placed, reduced, padded / reduction, 0, 0, cv::INTER_AREA);
        cv::resize(gaussian(reduced, sigma / reduction), blurred, padded, 0, 0, cv::INTER_LINEAR);
    }
    blurred = blurred(cv::Rect(cv::Point(), grown));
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
