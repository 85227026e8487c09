#pragma once

#include "tracking/VideoBlurRegion.h"

#include <QString>

namespace morvane {

// The region's name as the user reads it in lists and on the preview: its name trimmed of white
// space, else "Область " and its position in the selection's list, counted from 1.
QString blurRegionTitle(const VideoBlurRegion& region, int number);

} // namespace morvane
