#pragma once

#include "core/ReframeSample.h"
#include "reframe/VerticalReframe.h"

#include <cstddef>
#include <optional>

namespace morvane::VerticalPlanEdits {

// Puts the changed plan of a tracking scope back into the selection's plan. Without a piece
// index the child is the whole plan. With one, the child replaces its piece over their overlap
// (which it must cover); the parts of the piece before and after the child keep the piece's
// old plan. None when the parent has no such piece, the child misses it or the result is not
// valid.
std::optional<VerticalReframe>
replacingVerticalTrackingChild(const VerticalReframe& child,
                               const std::optional<VerticalReframe>& parent,
                               std::optional<std::size_t> pieceIndex);

// The centre of the crop window in the middle of a rectangle of source pixels, as fractions of
// the source size.
ReframeSample::Center cropCenter(const VerticalReframe& plan, const QRectF& window);

// A wanted crop centre moved just enough for the whole crop window to stay inside the frame.
ReframeSample::Center clampedCropCenter(const VerticalReframe& plan, double x, double y);

} // namespace morvane::VerticalPlanEdits
