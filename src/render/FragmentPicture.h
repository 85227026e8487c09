#pragma once

#include "render/FragmentExportRequest.h"

#include <QSize>
#include <QString>

#include <cstdint>

// The picture of a fragment export between its stages.
namespace morvane::FragmentPicture {

// The size of the picture that the effect stages draw on once the layout is made: the effects
// canvas (fractions dropped), else the 9:16 output, else the source made even (1279×719 →
// 1280×720).
QSize size(const FragmentExportRequest& request);

// "scale=W:H:force_original_aspect_ratio=decrease:force_divisible_by=2,pad=W:H:(ow-iw)/2:
// (oh-ih)/2,setsar=1": a picture fitted into a W×H canvas.
QString canvasFit(std::int64_t width, std::int64_t height);

// The layout filter of a picture kept as it is: padded to even sides, which the encoder needs
// (and which copies every frame, even when it adds nothing).
QString evenSides();

} // namespace morvane::FragmentPicture
