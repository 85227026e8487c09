/*
 * Carries zooms through an edit by building one copy per kept piece. eachPiece supplies the zoom
 * and piece pairs, and retimed moves the envelope and, for a tracked zoom, the region, analysis
 * plan and source identities.
 */
#include "tracking/BaseTimelineRetimingZooms.h"

#include "timeline/BaseTimelineRetimingPieces.h"
#include "tracking/BaseTimelineRetimingBlur.h"
#include "tracking/BaseTimelineRetimingPlan.h"

#include <QSet>

namespace morvane::BaseTimelineRetiming {

namespace {

// The paths of the inserted files that play somewhere in the piece after the edit.
QSet<QString> playingSources(const BaseTimeline& after, const BaseTimelineTimeMap& piece) {
    QSet<QString> paths;
    // Both comparisons are strict, so a slice that merely touches the piece at an end does not
    // count as playing in it.
    for (const BaseTimelineSlice& slice : after.slices())
        if (!slice.isBlack && slice.source && slice.displayStart < piece.newEnd &&
            piece.newStart < slice.displayEnd)
            paths.insert(slice.source->path);
    return paths;
}

std::optional<VideoAutoZoom> retimed(const VideoAutoZoom& zoom, const BaseTimelineTimeMap& piece,
                                     const BaseTimelineEdit& edit) {
    VideoAutoZoom copy = zoom;
    // The resolved envelope is moved but not clipped to the piece, so a cut in the middle of a
    // ramp continues the ramp instead of starting a new one.
    copy.envelopeStart = zoom.resolvedEnvelopeStart() + piece.offset();
    copy.envelopeEnd = zoom.resolvedEnvelopeEnd() + piece.offset();
    if (!zoom.tracking)
        return copy;
    const BaseTimelineEdit single = pieceEdit(edit, piece);
    // One region and an edit narrowed to one piece are passed in, which is why taking the front of
    // the result is enough.
    const CowVector<VideoBlurRegion> region = blurRegions({zoom.tracking->region}, single);
    if (region.empty()) {
        copy.tracking.reset();
        return copy;
    }
    copy.tracking->region = region.front();
    copy.tracking->analysisPlan = plan(zoom.tracking->analysisPlan, single);
    const QSet<QString> playing = playingSources(edit.after, piece);
    std::erase_if(copy.tracking->importedSourceIdentities,
                  [&](const auto& entry) { return !playing.contains(entry.first); });
    return copy;
}

} // namespace

CowVector<VideoAutoZoom> autoZooms(const CowVector<VideoAutoZoom>& zooms,
                                   const BaseTimelineEdit& edit) {
    return eachPiece(zooms, edit, [&edit](const VideoAutoZoom& zoom, const BaseTimelineTimeMap& p) {
        return retimed(zoom, p, edit);
    });
}

} // namespace morvane::BaseTimelineRetiming
