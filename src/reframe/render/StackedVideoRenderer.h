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

// The output frame's size, C × floor(C × 16 ÷ 9) with C = max(outputWidth, 2).
QSize outputSize(std::int64_t outputWidth);

// The output frame, delivered at `size` (empty: the output frame's own size): the layout's
// geometry is the output frame's, drawn directly at the delivered size. The source frame may
// have any pixel size (a preview proxy): it is mapped onto the plan's source pixels. Black for
// a null frame, a source side below 1, an invalid two-halves layout or a smart layout with
// nothing to draw at `sourceTime`; webcam panels are left black (the overlays draw them).
QImage image(const QImage& source, const StackedLayout& layout, std::int64_t sourceWidth,
             std::int64_t sourceHeight, std::int64_t outputWidth, double sourceTime,
             QSize size = QSize());

// A video composition that draws every frame through `image` at the size it is asked for,
// `renderSize` (empty: the plan's output size): the plan's layout when the plan is valid and
// has one, else two halves at rest.
av::VideoComposition composition(const VerticalReframe& plan, QSize renderSize = QSize());

} // namespace StackedVideoRenderer

} // namespace morvane
