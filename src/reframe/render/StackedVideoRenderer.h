#pragma once

#include "platform/av/VideoComposition.h"
#include "reframe/StackedLayout.h"
#include "reframe/VerticalReframe.h"

#include <QImage>

#include <cstdint>

namespace morvane {

// Draws a two-halves or smart plan for preview and analysis: one source frame becomes the 9:16
// output frame, from the same integer geometry as the export's layout graph.
namespace StackedVideoRenderer {

// The output frame, C × floor(C × 16 ÷ 9) with C = max(outputWidth, 2). The source frame may
// have any pixel size (a preview proxy): it is mapped onto the plan's source pixels. Black for
// a null frame, a source side below 1, an invalid two-halves layout or a smart layout with
// nothing to draw at `sourceTime`; webcam panels are left black (the overlays draw them).
QImage image(const QImage& source, const StackedLayout& layout, std::int64_t sourceWidth,
             std::int64_t sourceHeight, std::int64_t outputWidth, double sourceTime);

// A video composition at the plan's output size that draws every frame through `image`: the
// plan's layout when the plan is valid and has one, else two halves at rest.
av::VideoComposition composition(const VerticalReframe& plan);

} // namespace StackedVideoRenderer

} // namespace morvane
