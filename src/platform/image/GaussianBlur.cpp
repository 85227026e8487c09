#include "platform/image/GaussianBlur.h"

#include "platform/image/OpenCvImage.h"
#include "platform/image/PixelFormat.h"

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace morvane::image {

int gaussianBlurShrinkFactor(double sigma) {
    if (!std::isfinite(sigma) || !(sigma > directBlurSigmaLimit))
        return 1;
    int factor = 1;
    while (factor < (1 << 20) && sigma / (factor * 2) >= shrunkBlurMinimumSigma)
        factor *= 2;
    return factor;
}

QImage gaussianBlur(const QImage& image, QRect area, double sigma) {
    if (!isFourByteImage(image))
        return QImage();
    area &= image.rect();
    if (area.isEmpty())
        return QImage();
    if (!std::isfinite(sigma) || !(sigma > 0))
        return image.copy(area);
    const double reachValue = std::ceil(3 * sigma);
    const int reach = reachValue > 1e6 ? 1000000 : static_cast<int>(reachValue);
    const QRect source = area.adjusted(-reach, -reach, reach, reach) & image.rect();
    const cv::Mat whole = constMatOf(image);
    const cv::Mat input = whole(rectOf(source));
    QImage result(area.size(), image.format());
    cv::Mat output = matOf(result);
    const cv::Rect inside(area.x() - source.x(), area.y() - source.y(), area.width(),
                          area.height());
    const int factor = gaussianBlurShrinkFactor(sigma);
    cv::Mat blurred;
    if (factor == 1) {
        cv::GaussianBlur(input, blurred, cv::Size(0, 0), sigma, sigma, cv::BORDER_REPLICATE);
    } else {
        const cv::Size small((input.cols + factor - 1) / factor,
                             (input.rows + factor - 1) / factor);
        cv::Mat shrunk;
        cv::resize(input, shrunk, small, 0, 0, cv::INTER_AREA);
        const double smallSigma = sigma / factor;
        cv::GaussianBlur(shrunk, shrunk, cv::Size(0, 0), smallSigma, smallSigma,
                         cv::BORDER_REPLICATE);
        if (inside == cv::Rect(0, 0, input.cols, input.rows)) {
            cv::resize(shrunk, output, input.size(), 0, 0, cv::INTER_LINEAR);
            return result;
        }
        cv::resize(shrunk, blurred, input.size(), 0, 0, cv::INTER_LINEAR);
    }
    blurred(inside).copyTo(output);
    return result;
}

} // namespace morvane::image
