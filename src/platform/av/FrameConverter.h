#pragma once

#include "platform/av/AvHandles.h"

#include <QImage>
#include <QSize>

namespace morvane::av {

// The one conversion of decoded pictures into images, so that preview, stills and analyses
// agree: the stream's YCbCr matrix (untagged: BT.601 below 720 lines, BT.709 above) and range,
// RGBA8888 in sRGB, scaled to fit a maximum size with the aspect kept, then turned upright by the
// track's rotation.
class FrameConverter {
public:
    // `maximumSize` bounds the upright image; an empty size means the full size.
    QImage convert(const AVFrame& frame, QSize maximumSize, int rotation);

    // The upright size that `convert` gives for a coded size.
    static QSize outputSize(QSize codedSize, QSize maximumSize, int rotation);

private:
    ScaleContextPtr context;
    int sourceWidth = 0;
    int sourceHeight = 0;
    int sourceFormat = -1;
    int sourceSpace = -1;
    int sourceRange = -1;
    QSize scaledSize;
};

} // namespace morvane::av
