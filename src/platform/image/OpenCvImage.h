#pragma once

#include <QImage>
#include <QRect>

#include <opencv2/core.hpp>

namespace morvane::image {

// OpenCV's view of a picture's pixels, without a copy: the image's own buffer with its row
// length. Only the files of this folder use it; no other folder includes OpenCV.
inline cv::Mat matOf(QImage& image) {
    const int type = image.depth() == 8 ? CV_8UC1 : CV_8UC4;
    return cv::Mat(image.height(), image.width(), type, image.bits(),
                   static_cast<std::size_t>(image.bytesPerLine()));
}

// A read-only view: OpenCV's Mat has no const pixels, so callers must not write through it.
inline cv::Mat constMatOf(const QImage& image) {
    const int type = image.depth() == 8 ? CV_8UC1 : CV_8UC4;
    return cv::Mat(image.height(), image.width(), type, const_cast<uchar*>(image.constBits()),
                   static_cast<std::size_t>(image.bytesPerLine()));
}

inline cv::Rect rectOf(const QRect& rect) {
    return cv::Rect(rect.x(), rect.y(), rect.width(), rect.height());
}

} // namespace morvane::image
