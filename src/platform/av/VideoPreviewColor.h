#pragma once

#include "platform/av/VideoComposition.h"

#include <QColorSpace>

namespace morvane::av {

// The colour settings of every preview: frames are rendered in sRGB, and preview compositions
// carry BT.709 primaries and matrix with the sRGB transfer function.
class VideoPreviewColor {
public:
    // Made once on first use; any thread may read it.
    static const QColorSpace& colorSpace();

    static void configure(VideoComposition& composition);
};

} // namespace morvane::av
