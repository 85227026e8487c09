/*
 * Builds and hashes the cache keys of atlases and blocks.
 */
#include "dynamic/render/VideoDynamicRenderKey.h"

#include "dynamic/VideoDynamicOverlay.h"

#include <QHashFunctions>

#include <functional>

namespace morvane::VideoDynamicRenderer {

LayoutKey LayoutKey::of(const VideoDynamicOverlay& overlay, int width, int height) {
    // Filled by position, so the order must follow the fields of LayoutKey. Only the clock's
    // length is taken, so moving the clock keeps the key.
    return {overlay.kind,
            overlay.clockDuration(),
            overlay.fromValue,
            overlay.toValue,
            overlay.decimals,
            overlay.width,
            overlay.style,
            width,
            height};
}

std::size_t qHash(const Key& key, std::size_t seed) {
    // −0 and 0 compare equal but differ in their bits, so both are hashed as 0.0; otherwise equal
    // keys could land in different buckets.
    const auto real = [](double value) { return value == 0 ? 0.0 : value; };
    const LayoutKey& layout = key.layout;
    QtPrivate::QHashCombine combine;
    seed = combine(seed, static_cast<int>(layout.kind));
    seed = combine(seed, real(layout.duration));
    seed = combine(seed, real(layout.from));
    seed = combine(seed, real(layout.to));
    seed = combine(seed, layout.decimals);
    seed = combine(seed, real(layout.width));
    seed = combine(seed, std::hash<VideoTextStyle>()(layout.style));
    seed = combine(seed, layout.canvasWidth);
    seed = combine(seed, layout.canvasHeight);
    return combine(seed, key.text);
}

} // namespace morvane::VideoDynamicRenderer
