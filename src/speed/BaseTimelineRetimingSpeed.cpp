/*
 * Hands eachPiece a lambda that clips one effect to a kept piece's old bounds and shifts it by
 * that piece's offset; an empty result means no valid effect there.
 */
#include "speed/BaseTimelineRetimingSpeed.h"

#include "timeline/BaseTimelineRetimingPieces.h"

namespace morvane::BaseTimelineRetiming {

CowVector<VideoSpeedEffect> speedEffects(const CowVector<VideoSpeedEffect>& effects,
                                         const BaseTimelineEdit& edit) {
    return eachPiece(effects, edit,
                     [](const VideoSpeedEffect& effect, const BaseTimelineTimeMap& piece) {
                         return effect.clipped(piece.oldStart, piece.oldEnd, piece.offset());
                     });
}

} // namespace morvane::BaseTimelineRetiming
