/*
 * Remaps the colour bytes of a picture in place by widening one 256-entry table into a
 * four-channel OpenCV lookup.
 */
#include "platform/image/ChannelLookup.h"

#include "platform/image/OpenCvImage.h"
#include "platform/image/PixelFormat.h"

namespace morvane::image {

void channelLookup(QImage& image, QRect area, const ChannelTable& table) {
    if (!isFourByteImage(image))
        return;
    area &= image.rect();
    if (area.isEmpty())
        return;
    cv::Mat lookup(1, 256, CV_8UC4);
    for (int value = 0; value < 256; ++value) {
        auto& entry = lookup.at<cv::Vec4b>(0, value);
        entry[0] = entry[1] = entry[2] = table[static_cast<std::size_t>(value)];
        // The fourth byte maps to itself, which keeps alpha; the other three share one table, so
        // their order doesn't matter.
        entry[3] = static_cast<std::uint8_t>(value);
    }
    cv::Mat pixels = matOf(image)(rectOf(area));
    cv::LUT(pixels, lookup, pixels);
}

} // namespace morvane::image
