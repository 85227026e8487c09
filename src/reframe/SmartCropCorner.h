#pragma once

namespace morvane {

// A corner handle of the panel crop editor's draft region.
enum class SmartCropCorner { topLeading, topTrailing, bottomLeading, bottomTrailing };

constexpr bool isLeading(SmartCropCorner corner) {
    return corner == SmartCropCorner::topLeading || corner == SmartCropCorner::bottomLeading;
}

constexpr bool isTop(SmartCropCorner corner) {
    return corner == SmartCropCorner::topLeading || corner == SmartCropCorner::topTrailing;
}

} // namespace morvane
