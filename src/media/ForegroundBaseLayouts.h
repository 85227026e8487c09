#pragma once

#include "media/VideoMediaOverlay.h"
#include "tracking/VideoForegroundBaseLayout.h"

#include <optional>
#include <span>
#include <vector>

// The foreground base layouts that block media overlays make, and back.
namespace morvane::ForegroundBaseLayouts {

// The layouts of the block overlays that hold during [start, end), in list order, each over its
// overlay's whole range; none when there are none.
std::optional<std::vector<VideoForegroundBaseLayout>>
layouts(std::span<const VideoMediaOverlay> media, double start, double end);

// The media overlay that reproduces a layout when the tracking canvas is rendered for analysis:
// a 1 × 1 picture placed in block mode.
VideoMediaOverlay overlay(const VideoForegroundBaseLayout& layout);

} // namespace morvane::ForegroundBaseLayouts
