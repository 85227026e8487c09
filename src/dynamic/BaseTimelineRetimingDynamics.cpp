/*
 * Carries dynamic overlays through a base timeline edit, moving the clock with each kept piece.
 */
#include "dynamic/BaseTimelineRetimingDynamics.h"

#include "timeline/BaseTimelineRetimingPieces.h"

namespace morvane::BaseTimelineRetiming {

CowVector<VideoDynamicOverlay> videoDynamics(const CowVector<VideoDynamicOverlay>& overlays,
                                             const BaseTimelineEdit& edit) {
    return eachPiece(overlays, edit,
                     [](const VideoDynamicOverlay& overlay, const BaseTimelineTimeMap& piece) {
                         VideoDynamicOverlay copy = overlay;
                         // The resolved clock is read, so a piece gets explicit clock fields even
                         // if the whole had none: an overlay at 10–20 with offset -4 gets the
                         // clock 6–16.
                         copy.clockStart = overlay.resolvedClockStart() + piece.offset();
                         copy.clockEnd = overlay.resolvedClockEnd() + piece.offset();
                         return std::optional(copy);
                     });
}

} // namespace morvane::BaseTimelineRetiming
