/*
 * Puts an edited piece of a vertical plan back among its neighbours and converts crop windows to
 * centres. Callers pass a changed copy and store the returned plan themselves; the inputs stay
 * untouched, and a merge that cannot work yields an empty result.
 */
#include "reframe/editing/VerticalPlanEdits.h"

#include <algorithm>
#include <vector>

namespace morvane::VerticalPlanEdits {

std::optional<VerticalReframe>
replacingVerticalTrackingChild(const VerticalReframe& child,
                               const std::optional<VerticalReframe>& parent,
                               std::optional<std::size_t> pieceIndex) {
    if (!pieceIndex)
        return child.isValid() ? std::optional(child) : std::nullopt;
    if (!parent || !parent->timelinePlans || *pieceIndex >= parent->timelinePlans->size())
        return std::nullopt;
    const TimedVerticalReframe piece = (*parent->timelinePlans)[*pieceIndex];
    const double lo = std::max(piece.start, child.start);
    const double hi = std::min(child.end, piece.end);
    if (!(lo < hi) || !child.covers(lo, hi))
        return std::nullopt;
    // A piece of 0–10 with a child of 3–7 becomes 0–3 with the old plan, 3–7 with the child and
    // 7–10 with the old plan.
    std::vector<TimedVerticalReframe> replacement;
    if (piece.start < lo)
        replacement.push_back({piece.start, lo, piece.plan});
    replacement.push_back({lo, hi, child});
    if (piece.end > child.end)
        replacement.push_back({child.end, piece.end, piece.plan});
    std::vector<TimedVerticalReframe> pieces = parent->timelinePlans->vector();
    // Inserting where the old piece stood keeps the pieces in time order.
    const auto at = pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(*pieceIndex));
    pieces.insert(at, replacement.begin(), replacement.end());
    VerticalReframe result = *parent;
    result.timelinePlans = CowVector<TimedVerticalReframe>(std::move(pieces));
    return result.isValid() ? std::optional(std::move(result)) : std::nullopt;
}

ReframeSample::Center cropCenter(const VerticalReframe& plan, const QRectF& window) {
    return {window.center().x() / static_cast<double>(plan.sourceWidth),
            window.center().y() / static_cast<double>(plan.sourceHeight)};
}

ReframeSample::Center clampedCropCenter(const VerticalReframe& plan, double x, double y) {
    const auto [width, height] = plan.cropSize();
    // A crop 0.3 of the source wide has its centre held within 0.15…0.85, so a wanted 0.95 becomes
    // 0.85.
    const double halfX = static_cast<double>(width) / static_cast<double>(plan.sourceWidth) * 0.5;
    const double halfY = static_cast<double>(height) / static_cast<double>(plan.sourceHeight) * 0.5;
    return {std::min(1 - halfX, std::max(x, halfX)), std::min(1 - halfY, std::max(y, halfY))};
}

} // namespace morvane::VerticalPlanEdits
