#pragma once

namespace morvane {

struct VideoBlurRegion;

// Whether `changed` is a valid region (VideoBlurRegion::isValid), given that `valid` is one: the
// track, frame times and masks that it still shares with `valid` are not walked again. An edit of
// a region's other fields shares those lists, so checking it costs what the edit changed.
bool isValidChangeOf(const VideoBlurRegion& changed, const VideoBlurRegion& valid);

} // namespace morvane
