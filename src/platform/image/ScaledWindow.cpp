#include "platform/image/ScaledWindow.h"

#include "platform/image/OpenCvImage.h"
#include "platform/image/PixelFormat.h"

#include <opencv2/imgproc.hpp>

namespace morvane::image {

QImage scaledWindow(const QImage& source, double scaleX, double scaleY, QPoint offset, QSize size) {
    if (source.isNull() || size.isEmpty() || !(scaleX > 0) || !(scaleY > 0) ||
        !isFourByteImage(source))
        return {};
    QImage result(size, source.format());
    cv::Mat target = matOf(result);
    // From a window pixel to the source: the centre of pixel i of the scaled picture lies at
    // (i + 0.5) / scale − 0.5 in the source.
    const cv::Matx23d toSource(1 / scaleX, 0, (offset.x() + 0.5) / scaleX - 0.5, 0, 1 / scaleY,
                               (offset.y() + 0.5) / scaleY - 0.5);
    cv::warpAffine(constMatOf(source), target, toSource, target.size(),
                   cv::INTER_CUBIC | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
    return result;
}

} // namespace morvane::image
