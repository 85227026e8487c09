/*
 * Spreads the bright values of a grey picture over a square around each pixel, into a new picture
 * of the same size.
 */
#include "platform/image/Dilation.h"

#include "platform/image/OpenCvImage.h"

#include <opencv2/imgproc.hpp>

namespace morvane::image {

QImage dilated(const QImage& grey, int radius) {
    if (radius < 1 || grey.isNull() || grey.format() != QImage::Format_Grayscale8)
        return grey;
    QImage result(grey.size(), QImage::Format_Grayscale8);
    cv::Mat output = matOf(result);
    // The odd side centres the square on its pixel: radius 2 gives 5 × 5.
    const cv::Mat square =
        cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * radius + 1, 2 * radius + 1));
    cv::dilate(constMatOf(grey), output, square);
    return result;
}

} // namespace morvane::image
