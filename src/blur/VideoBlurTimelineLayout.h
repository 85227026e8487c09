#pragma once

#include "tracking/VideoBlurRegion.h"

#include <QUuid>

#include <span>
#include <vector>

namespace morvane::VideoBlurTimelineLayout {

// The rows of the blur lane, top row first, each row in time order: regions by start, then end,
// then id text, each in the first row whose last region ends at or before its start, else in a
// new row. Every region takes part, enabled or not.
std::vector<std::vector<QUuid>> rows(std::span<const VideoBlurRegion> regions);

} // namespace morvane::VideoBlurTimelineLayout
