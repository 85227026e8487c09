#include "platform/av/VideoPreviewColor.h"

namespace morvane::av {

const QColorSpace& VideoPreviewColor::colorSpace() {
    static const QColorSpace space(QColorSpace::SRgb);
    return space;
}

void VideoPreviewColor::configure(VideoComposition& composition) {
    composition.colorPrimaries = VideoComposition::ColorPrimaries::bt709;
    // The sRGB curve, not BT.709's, because preview frames are shown as sRGB images.
    composition.transferFunction = VideoComposition::TransferFunction::sRGB;
    composition.yCbCrMatrix = VideoComposition::YCbCrMatrix::bt709;
}

} // namespace morvane::av
