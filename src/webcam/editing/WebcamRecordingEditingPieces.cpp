/*
 * Edits the pieces of a webcam recording on the timeline: it splits them at the playhead, shifts
 * which stretch of the recording a piece plays, adds a piece by hand and removes one. Each command
 * tests its conditions first and returns with the list untouched when one fails. Splitting and
 * adding build a whole new list, check it, call recordEdit() and only then store it, while the
 * other two go through the media component. After a change, syncGlobalWebcamPieces() hands the
 * pieces on.
 */
#include "webcam/editing/WebcamRecordingEditing.h"

#include "document/FeatureTable.h"
#include "editor/EditorTransport.h"
#include "editor/EditorViewModel.h"
#include "media/editing/VideoMediaEditing.h"
#include "webcam/WebcamEditing.h"

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

// How far a new piece may reach past the timeline's end, past the recording's end and into a
// neighbouring piece.
constexpr double manualTolerance = 0.001;

// The pointer leads into `list` itself, so it must not be used once that list has been replaced.
// Gives null when no overlay has the ID.
const VideoMediaOverlay* overlayWithID(const std::vector<VideoMediaOverlay>& list,
                                       const QUuid& id) {
    const auto found = std::find_if(list.begin(), list.end(),
                                    [&](const VideoMediaOverlay& o) { return o.id == id; });
    return found == list.end() ? nullptr : &*found;
}

} // namespace

void WebcamRecordingEditing::splitWebcamAtPlayhead() {
    EditorViewModel& editor = model();
    if (editor.isBusy() || !editor.hasWebcamTrack())
        return;
    const std::vector<VideoMediaOverlay>& live = liveMedia();
    std::vector<VideoMediaOverlay> split =
        WebcamEditing::split(live, editor.webcamTrack.get()->id, editor.currentTime);
    // An unchanged list means there was nothing to cut at the playhead. Leaving here, before
    // recordEdit(), keeps such a call from recording an edit that changes nothing.
    if (split == live || !VideoMediaOverlay::valid(split))
        return;

    editor.recordEdit();
    editor.storeSelectionValue(FeatureTable::entry<VideoMediaOverlay>(),
                               CowVector<VideoMediaOverlay>(std::move(split)));
    syncGlobalWebcamPieces();
    editor.syncSelectedSegment();
    editor.transport().prepareVideoAudioPreview();
}

// In a recording of 60 s, a piece of 10 s can start at 50 at the latest: an offset of 55 becomes
// 50 and -3 becomes 0.
void WebcamRecordingEditing::setWebcamSourceOffset(const QUuid& id, double offset) {
    if (model().isBusy() || !std::isfinite(offset))
        return;
    const VideoMediaOverlay* found = overlayWithID(liveMedia(), id);
    if (!found || !found->webcamGroupID)
        return;
    VideoMediaOverlay piece = *found;
    // The stretch played always lies inside the recording; a piece longer than the recording
    // plays it from its beginning.
    piece.sourceOffset =
        std::min(std::max(offset, 0.0), std::max(piece.sourceDuration - piece.duration(), 0.0));
    if (media.updateVideoMedia(piece) == VideoMediaEditing::Outcome::stored)
        syncGlobalWebcamPieces();
}

void WebcamRecordingEditing::addManualWebcamPiece(double start, double end, double sourceOffset) {
    EditorViewModel& editor = model();
    const auto refuse = [this] { webcamNotice = manualPieceText; };
    if (editor.isBusy() || !editor.hasWebcamTrack() || !std::isfinite(start) ||
        !std::isfinite(end) || !std::isfinite(sourceOffset))
        return refuse();
    const WebcamTrack& track = *editor.webcamTrack.get();
    // Written as a negated whole, so that a comparison that fails for whatever reason ends in the
    // refusal.
    if (!(start >= 0 && start < end && end <= editor.duration() + manualTolerance &&
          sourceOffset >= 0 &&
          sourceOffset + (end - start) <= track.sourceDuration + manualTolerance))
        return refuse();
    const std::vector<VideoMediaOverlay> pieces = webcamPieces();
    // A neighbour may be touched by up to 1 ms; the new piece gives way to it, since the pieces of
    // a recording never overlap (a list that breaks this cannot be opened again).
    double from = start;
    double to = end;
    for (const VideoMediaOverlay& piece : pieces) {
        // Only an overlap of more than 1 ms on both sides refuses the piece. With a neighbour at
        // 2…5, a start of 4.9995 passes, and `from` then moves to 5.
        if (end - manualTolerance > piece.start && start + manualTolerance < piece.end)
            return refuse();
        if (!(piece.end > from && piece.start < to))
            continue;
        if (piece.start <= start)
            from = std::max(from, piece.end);
        else
            to = std::min(to, piece.start);
    }
    // Giving way on both sides can use up a very short piece entirely.
    if (!(from < to))
        return refuse();

    // The offset moves along with `from`, so each moment of the timeline still shows the moment of
    // the recording that was asked for: a start moved by 0.0005 s adds 0.0005 s to the offset.
    VideoMediaOverlay piece = track.overlay(from, to, sourceOffset + (from - start));
    // The new piece takes its look from the first existing one. Crop and fit are copied in any
    // case, the other values only where the track's own field is not set.
    if (!pieces.empty()) {
        const VideoMediaOverlay& first = pieces.front();
        if (!track.insetGeometry) {
            const WebcamInsetGeometry inset = first.webcamInset.value_or(
                WebcamInsetGeometry{first.centerX, first.centerY, first.width});
            piece.webcamInset = inset;
            piece.centerX = inset.x;
            piece.centerY = inset.y;
            piece.width = inset.width;
        }
        piece.sourceCrop = first.sourceCrop;
        if (!track.sourceZoom)
            piece.sourceZoom = first.sourceZoom;
        piece.fit = first.fit;
        if (!track.imageHidden)
            piece.webcamImageHidden = first.webcamImageHidden;
    }
    if (!piece.isValid())
        return;
    // The full list is checked with the new piece in it before recordEdit(), so a refusal leaves
    // neither a recorded edit nor a changed timeline.
    std::vector<VideoMediaOverlay> live = liveMedia();
    live.push_back(piece);
    if (!VideoMediaOverlay::valid(live))
        return refuse();

    editor.recordEdit();
    editor.storeSelectionValue(FeatureTable::entry<VideoMediaOverlay>(),
                               CowVector<VideoMediaOverlay>(std::move(live)));
    // Selected only after the list is stored, when the ID can be found in it.
    media.setSelectedVideoMediaID(piece.id);
    media.setEditingVideoMedia(true);
    syncGlobalWebcamPieces();
    editor.syncSelectedSegment();
    editor.transport().prepareVideoAudioPreview();
}

void WebcamRecordingEditing::removeWebcamPiece(const QUuid& id) {
    const VideoMediaOverlay* piece = overlayWithID(liveMedia(), id);
    if (!piece || !piece->webcamGroupID)
        return;
    media.removeVideoMedia(id);
    // The removal is refused while the editor is busy: then there is nothing to hand on.
    if (!overlayWithID(liveMedia(), id))
        syncGlobalWebcamPieces();
}

} // namespace morvane
