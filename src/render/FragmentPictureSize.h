#pragma once

#include "render/FragmentExportRequest.h"

#include <QSize>

namespace morvane {

// The size of the picture that the effect stages draw on once the layout is made: the effects
// canvas (fractions dropped), else the 9:16 output, else the source made even (1279×719 →
// 1280×720).
QSize fragmentPictureSize(const FragmentExportRequest& request);

} // namespace morvane
