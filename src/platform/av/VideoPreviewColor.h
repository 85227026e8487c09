#pragma once

#include "platform/av/VideoComposition.h"

#include <QColorSpace>

namespace morvane::av {

// The colour settings of every preview: frames are rendered in sRGB, and preview compositions
// write BT.709 primaries with the sRGB transfer function (the sRGB space) on their frames.
class VideoPreviewColor {
public:
    // Made once on first use; any thread may read it.
    static const QColorSpace& colorSpace();

    static void configure(VideoComposition& composition);
};

} // namespace morvane::av
