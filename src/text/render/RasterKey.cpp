/*
 * Builds and hashes the key under which drawn text pictures are cached, folding in the same fields
 * that == compares.
 */
#include "text/render/RasterKey.h"

#include "text/VideoTextOverlay.h"

#include <QHashFunctions>

#include <functional>

namespace morvane {

RasterKey RasterKey::of(const VideoTextOverlay& text, int width, int height) {
    // Filled by position, so the order must follow the fields' declaration; the two canvas sides
    // are both ints and would swap unnoticed.
    return {text.text, text.style, text.colorRanges, text.width, text.transform, width, height};
}

std::size_t qHash(const RasterKey& key, std::size_t seed) {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, key.text);
    seed = combine(seed, std::hash<VideoTextStyle>()(key.style));
    seed = combine(seed, key.colorRanges.size());
    for (const VideoTextColorRange& range : key.colorRanges)
        seed = combine(seed, std::hash<VideoTextColorRange>()(range));
    // 0.0 and −0.0 compare equal, and equal keys must hash alike or a cached picture would be
    // missed.
    seed = combine(seed, key.width == 0 ? 0.0 : key.width);
    seed = combine(seed, key.canvasWidth);
    seed = combine(seed, key.canvasHeight);
    seed = combine(seed, key.transform ? 1 : 0);
    if (key.transform)
        seed = combine(seed, qHash(*key.transform));
    return seed;
}

} // namespace morvane
