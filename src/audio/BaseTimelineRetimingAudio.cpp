/*
 * Supplies the audio-specific part of a retiming edit: eachPiece() calls the lambda with a clip
 * and a kept piece, and the lambda adjusts track, ducking and source position.
 */
#include "audio/BaseTimelineRetimingAudio.h"

#include "timeline/BaseTimelineRetimingPieces.h"

namespace morvane::BaseTimelineRetiming {

CowVector<VideoAudioClip> audioClips(const CowVector<VideoAudioClip>& clips,
                                     const BaseTimelineEdit& edit) {
    return eachPiece(clips, edit, [](const VideoAudioClip& clip, const BaseTimelineTimeMap& piece) {
        VideoAudioClip copy = clip;
        copy.trackID = clip.logicalTrackID();
        copy.ducking.retimeInterval(piece.oldStart, piece.oldEnd, piece.offset());
        // With a clip starting at 10 and offset 2, a piece whose old start is 14 enters the file
        // at 6.
        copy.sourceOffset += piece.oldStart - clip.start;
        return std::optional(copy);
    });
}

} // namespace morvane::BaseTimelineRetiming
