#include "platform/av/VideoPreviewColor.h"

namespace morvane::av {

const QColorSpace& VideoPreviewColor::colorSpace() {
    static const QColorSpace space(QColorSpace::SRgb);
    return space;
}

void VideoPreviewColor::configure(VideoComposition& composition) {
    // BT.709 primaries with the sRGB curve, not BT.709's, because preview frames are shown as
    // sRGB images; the frames are RGBA, so BT.709's YCbCr matrix has nothing to apply to.
    composition.colorSpace = colorSpace();
}

} // namespace morvane::av
