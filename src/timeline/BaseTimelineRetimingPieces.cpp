/*
 * Turns the clipped maps of an edit into the pieces that timed elements are cut by, and can narrow
 * an edit to one such piece.
 */
#include "timeline/BaseTimelineRetimingPieces.h"

#include <cmath>

namespace morvane::BaseTimelineRetiming {

std::vector<BaseTimelineTimeMap> mappedPieces(const BaseTimelineEdit& edit, double start,
                                              double end) {
    std::vector<BaseTimelineTimeMap> pieces;
    for (const BaseTimelineTimeMap& piece : edit.intersections(start, end)) {
        // Comparing with the last piece is enough because intersections() ascends by new start.
        // Old 0 to 4 and 4 to 6, both at offset 0, join into 0 to 6.
        if (!pieces.empty()) {
            BaseTimelineTimeMap& last = pieces.back();
            if (std::abs(last.oldEnd - piece.oldStart) < timeTolerance &&
                std::abs(last.newEnd - piece.newStart) < timeTolerance &&
                std::abs(last.offset() - piece.offset()) < timeTolerance) {
                last.oldEnd = piece.oldEnd;
                last.newEnd = piece.newEnd;
                continue;
            }
        }
        pieces.push_back(piece);
    }
    return pieces;
}

BaseTimelineEdit pieceEdit(const BaseTimelineEdit& edit, const BaseTimelineTimeMap& piece) {
    return BaseTimelineEdit(edit.before, edit.after, {piece});
}

} // namespace morvane::BaseTimelineRetiming
