#pragma once

#include "audioreplace/AudioReplacementRange.h"
#include "core/MediaInfo.h"
#include "core/WebcamReveal.h"
#include "document/ClipSegment.h"
#include "editor/EditorComponent.h"
#include "editor/EditorContext.h"
#include "media/VideoMediaOverlay.h"
#include "platform/ObservableObject.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace morvane {

class EditorViewModel;

// The webcam recording's part of the editor model. The recording itself is the model's
// `webcamTrack` (undone and redone with the media lists); its pieces are the media overlays of
// its group in the live selection and in every saved fragment. This component holds the webcam
// jobs' status, the views derived from the pieces and the writers that carry piece changes into
// the saved fragments. GUI thread only.
//
// Commands and writers (none of them fails; none records an undo step: the calling command has
// recorded one before it changes anything):
//   setWebcamProgress(f)          the model's progress, f limited to 0…1 (NaN gives 0)
//   setSelectedWebcamRevealID     selects a reveal on the timeline (none clears the selection)
//   updateWebcamSavedMedia(t)     every saved fragment's media list mapped through t (none
//                                 removes the overlay); the second form also hands t the
//                                 fragment's canvas aspect. One `segments` store per fragment.
//   installWebcamSavedPieces(p)   every fragment's webcam pieces, of any group, replaced by p
//                                 trimmed to the fragment. Two `segments` stores per fragment.
// After each store the model's savedFragmentMediaChanged runs. The live list is not touched.
class WebcamRecordingEditing : public EditorComponent {
public:
    using Transform = std::function<std::optional<VideoMediaOverlay>(const VideoMediaOverlay&)>;
    using CanvasTransform =
        std::function<std::optional<VideoMediaOverlay>(const VideoMediaOverlay&, double)>;

    explicit WebcamRecordingEditing(EditorContext& context);

    // The frame the pieces of `fragment` are laid out in, as width ÷ height: its 9:16 plan's
    // output when it has one, else `sourceAspect`.
    static double canvasAspect(const ClipSegment& fragment, double sourceAspect);
    // The source's width ÷ height (a height below 1 counts as 1); 16 ÷ 9 without media facts.
    static double sourceAspect(const std::optional<MediaInfo>& info);

    // --- Published state ---------------------------------------------------------------
    // One line of status or refusal from the webcam operations.
    Published<std::optional<QString>, WebcamRecordingEditing> webcamNotice;
    // A camera file is being read and aligned (a job of the editor: it is busy meanwhile).
    Published<bool, WebcamRecordingEditing> isImportingWebcam;

    // --- Job identities ----------------------------------------------------------------
    // A result of the webcam analysis, or of the reveal preview, is applied only while the
    // identity it started with is still current.
    const QUuid& webcamAnalysisID() const { return state.analysisID; }
    const QUuid& webcamRevealPreviewID() const { return state.revealPreviewID; }

    // --- Views, computed on every call from the live track and the live media list ----------
    // The live track's pieces, sorted by start; none without a track.
    std::vector<VideoMediaOverlay> webcamPieces() const;
    // The live track's reveals gathered from its pieces: each reveal's copies clipped to their
    // pieces and joined into one entry from the earliest to the latest covered moment (the first
    // copy gives the other fields), sorted by start (stable, so rows keep their places).
    std::vector<WebcamReveal> webcamReveals() const;
    // The reveal picked on the timeline, when it is among webcamReveals().
    std::optional<WebcamReveal> selectedWebcamReveal() const;
    // The stretches of the timeline no enabled piece covers; none without a track.
    std::vector<AudioReplacementRange> webcamGaps() const;

    // --- Commands ------------------------------------------------------------------------
    std::optional<QUuid> selectedWebcamRevealID() const;
    void setSelectedWebcamRevealID(std::optional<QUuid> id);
    void setWebcamProgress(double fraction);
    void updateWebcamSavedMedia(const Transform& transform);
    void updateWebcamSavedMedia(const CanvasTransform& transform);
    void installWebcamSavedPieces(const std::vector<VideoMediaOverlay>& pieces);

    // --- The model's hooks --------------------------------------------------------------
    void clearDocument() override;
    void resetSelection() override;
    // With a track, every webcam piece of the live list and of the fragments is of its group;
    // no media list holds pieces of two groups.
    QStringList checkInvariants() const override;

private:
    // State on the GUI thread.
    struct State {
        QUuid analysisID = QUuid::createUuid();
        QUuid revealPreviewID = QUuid::createUuid();
    };

    EditorViewModel& model() { return context.document; }
    const EditorViewModel& model() const { return context.document; }

    const std::vector<VideoMediaOverlay>& liveMedia() const;
    // Stores one fragment's media list; the fragments are read again from `segments`.
    void storeFragmentMedia(std::size_t index, std::vector<VideoMediaOverlay> media);

    EditorContext& context;
    State state;
};

} // namespace morvane
