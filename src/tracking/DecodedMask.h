#pragma once

#include "platform/LruCostCache.h"

#include <QByteArray>
#include <QImage>

namespace morvane {

// The picture of a mask PNG (a blur region's or a subject mask's): an 8-bit grey image
// (Grayscale8) of the PNG's size, drawn over black. None (a null image) unless the bytes are
// 16…262,144 long and hold exactly one PNG image of 1…512 pixels per side that decodes, the rules
// of VideoBlurMaskValidation. Decoded pictures are kept in decodedMaskCache(), keyed by the
// bytes; a PNG that does not decode is not kept, so it is tried again. Safe from any thread.
QImage decodedMask(const QByteArray& png);

// The one cache of decoded masks of the process: 96 entries and 24 MiB of pixels, the least
// recently used going first.
using DecodedMaskCache = LruCostCache<QByteArray, QImage>;
DecodedMaskCache& decodedMaskCache();

} // namespace morvane
