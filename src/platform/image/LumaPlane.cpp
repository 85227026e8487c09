/*
 * Turns a picture into a tightly packed grey plane of the requested size. Grey pictures are
 * resized directly; others are brought to a four-byte format and turned grey first.
 */
#include "platform/image/LumaPlane.h"

#include "platform/image/OpenCvImage.h"
#include "platform/image/PixelFormat.h"

#include <opencv2/imgproc.hpp>

namespace morvane::image {

std::vector<std::uint8_t> lumaPlane(const QImage& picture, QSize size) {
    std::vector<std::uint8_t> pixels(std::size_t(size.width()) * std::size_t(size.height()), 0);
    // A view of the vector's memory: size and type already match, so resize() writes into `pixels`
    // instead of allocating.
    cv::Mat plane(size.height(), size.width(), CV_8UC1, pixels.data());
    if (picture.format() == QImage::Format_Grayscale8) {
        cv::resize(constMatOf(picture), plane, plane.size(), 0, 0, cv::INTER_LINEAR);
        return pixels;
    }
    const QImage colour = fourByteImage(picture);
    if (colour.isNull())
        return pixels;
    cv::Mat luma;
    cv::cvtColor(constMatOf(colour), luma,
                 channelOrder(colour).red == 0 ? cv::COLOR_RGBA2GRAY : cv::COLOR_BGRA2GRAY);
    cv::resize(luma, plane, plane.size(), 0, 0, cv::INTER_LINEAR);
    return pixels;
}

} // namespace morvane::image
