#pragma once

#include "core/SubjectBox.h"
#include "platform/CowOptional.h"

#include <QRectF>
#include <QSizeF>

#include <optional>

namespace morvane {
struct VerticalReframe;
}

namespace morvane::VideoBlurGeometry {

// The smallest side of a box resized by a drag.
inline constexpr double minimumSide = 0.025;
// Two selection boxes further apart than this on any number differ.
inline constexpr double selectionTolerance = 0.000000001;

// The rectangle, in view points, that normalised (0…1) box coordinates map to, for a view of
// `size` showing a video whose frame is `source` pixels large, with the fragment's 9:16 plan (or
// none) at time `at`: the picture fitted into the view (9:16 for a two-halves plan), or a crop
// plan's window at `at` inside it. The zero rectangle when a size is not positive.
QRectF canvas(QSizeF size, QSizeF source, const CowOptional<VerticalReframe>& plan, double at);

// The box after a drag of `by` view points over a canvas of `in` points: `resizing` drags the
// bottom-right corner (sides at least minimumSide, up to the frame's edge), else the whole box
// moves and stays inside the frame. Unchanged for a canvas without area.
SubjectBox moved(const SubjectBox& box, QSizeF by, QSizeF in, bool resizing);

// All eight numbers finite and each pair within selectionTolerance.
bool sameSelectionBox(const SubjectBox& a, const SubjectBox& b);

} // namespace morvane::VideoBlurGeometry
