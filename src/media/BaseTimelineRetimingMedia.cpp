/*
 * Carries media overlays through a timeline edit by splitting each one over the pieces the edit
 * keeps. eachPiece calls retimed for an overlay and one piece's time map, and retimed returns a
 * copy whose source offset, animation window, reveals, mask and zoom fit that piece. Times on the
 * old timeline become new ones by adding the piece's offset.
 */
#include "media/BaseTimelineRetimingMedia.h"

#include "timeline/BaseTimelineRetimingPieces.h"
#include "tracking/BaseTimelineRetimingBlur.h"

#include <algorithm>

namespace morvane::BaseTimelineRetiming {

namespace {

std::optional<VideoMediaOverlay> retimed(const VideoMediaOverlay& overlay,
                                         const BaseTimelineTimeMap& m,
                                         const BaseTimelineEdit& edit) {
    const double offset = m.offset();
    VideoMediaOverlay copy = overlay;
    // Stored explicitly so that pieces of one overlay share its logical track.
    copy.audioTrackID = overlay.logicalAudioTrackID();
    // With start 10, source offset 2 and a piece from old time 14, the offset becomes 6, the
    // source second shown at 14 before.
    if (overlay.kind == VideoMediaKind::video)
        copy.sourceOffset += m.oldStart - overlay.start;
    // The window may reach outside the piece, so a cut does not restart the animation.
    copy.animationStart = overlay.animationStart.value_or(overlay.start) + offset;
    copy.animationEnd = overlay.animationEnd.value_or(overlay.end) + offset;
    if (overlay.webcamReveals) {
        std::vector<WebcamReveal> reveals;
        for (const WebcamReveal& reveal : *overlay.webcamReveals) {
            if (auto moved = reveal.shifted(offset, m.oldStart, m.oldEnd)) {
                moved->id = reveal.retimingID(offset);
                reveals.push_back(std::move(*moved));
            }
        }
        copy.webcamReveals = std::move(reveals);
    }
    if (overlay.foreground) {
        const auto region = blurRegions({overlay.foreground->region}, pieceEdit(edit, m));
        if (!region.empty())
            copy.foreground.mutate().region = region.front();
    }
    if (overlay.localZoom) {
        const VideoMediaZoom& zoom = *overlay.localZoom;
        const double lo = std::max(zoom.start, m.oldStart);
        const double hi = std::min(zoom.end, m.oldEnd);
        // A zoom that merely touches the piece has lo equal to hi and is dropped.
        if (lo < hi) {
            copy.localZoom->start = lo + offset;
            copy.localZoom->end = hi + offset;
            // The envelope moves uncut: zoom 4–9 in piece 6–20 with offset -2 runs 4–7, its
            // envelope 2–7.
            copy.localZoom->envelopeStart = zoom.envelopeStart.value_or(zoom.start) + offset;
            copy.localZoom->envelopeEnd = zoom.envelopeEnd.value_or(zoom.end) + offset;
        } else {
            copy.localZoom.reset();
        }
    }
    return copy;
}

} // namespace

CowVector<VideoMediaOverlay> videoMedia(const CowVector<VideoMediaOverlay>& overlays,
                                        const BaseTimelineEdit& edit) {
    return eachPiece(overlays, edit,
                     [&edit](const VideoMediaOverlay& overlay, const BaseTimelineTimeMap& piece) {
                         return retimed(overlay, piece, edit);
                     });
}

} // namespace morvane::BaseTimelineRetiming
