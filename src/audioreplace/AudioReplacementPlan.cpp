/*
 * Summarises a plan: the covered share follows from its gaps, the presence of a recording from its
 * pieces.
 */
#include "audioreplace/AudioReplacementPlan.h"

#include <algorithm>

namespace morvane {

double AudioReplacementPlan::coverage() const {
    // Also 0 for a duration that is not a number.
    if (!(duration > 0))
        return 0;
    double uncovered = 0;
    for (const AudioReplacementRange& gap : gaps)
        uncovered += gap.duration();
    // Gaps of 2 s and 3 s in 10 s give 0.5; the clamp absorbs rounding in the sum.
    return std::clamp(1 - uncovered / duration, 0.0, 1.0);
}

bool AudioReplacementPlan::hasReplacement() const {
    return std::any_of(pieces.begin(), pieces.end(), [](const AudioReplacementPiece& piece) {
        return piece.sourceID.has_value();
    });
}

} // namespace morvane
