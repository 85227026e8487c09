#pragma once

#include "document/ClipSegment.h"
#include "editor/EditorComponent.h"
#include "platform/CowVector.h"
#include "platform/ObservableObject.h"
#include "text/VideoTextOverlay.h"
#include "tracking/TrackingCanvasState.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <map>
#include <optional>
#include <set>

namespace morvane {

class EditorViewModel;
class ExportEditing;
struct EditorContext;

// The texts of the live selection as a part of the editor model: the list is the model's live
// selection value of its table line (saved with the project, undone, redone and re-timed by the
// core); this component owns the commands that change it, the open editing and gesture, and what
// is known of every tracked text: whether its track still belongs to the canvas shown now (the
// source file, the main track's clock, the 9:16 plan and the auto zooms). A stale track is drawn
// as a static box and stops the export. GUI thread only.
//
// Commands (none alerts: a refused command changes nothing and records no undo step; "busy"
// means the editor's isBusy). Each change is one undo step; a text's times are on its object
// clock (EditorViewModel::objectPreviewTime).
//   addVideoText(at)          a new "Текст" of 5 s at most, selected and open for editing, the
//                             playhead at its start. With a time (the insertion menu): from that
//                             time, kept within 0…a frame before the end, to 5 s later or the
//                             end; without one: inside IN–OUT, at IN for a range of 5 s or less,
//                             else at the playhead a frame before OUT at the latest. Refused while
//                             busy, without a source, for an audio-only or empty range, at 128
//   selectVideoText(id)       selects and opens a text; the playhead moves to its start when it
//                             is not shown at the playhead; refused while busy
//   updateVideoText(t)        the one commit of a changed text; a new box over the old track
//                             drops the track; the fragment synced unless a gesture is open;
//                             refused while busy, for an end more than a frame past the timeline,
//                             an unknown id, no change or a list that is not valid
//   removeVideoText(id)       a selected one hands the selection to the first left; the last
//                             one ends editing; refused while busy
//   setVideoTextRange(id, s, e)   cut to 0…duration; a move of the same length carries the
//                             animation times along; the playhead shows the moved edge
//   beginVideoTextAdjustment()    opens a gesture: its one undo step is taken here; refused
//                             while busy or while one is open
//   endVideoTextAdjustment()  closes it: the fragment is synced once
//   finishVideoTextEditing()  closes the gesture and ends editing
class VideoTextEditing : public EditorComponent {
public:
    static inline const QString adjustingGesture = QStringLiteral("isAdjustingVideoText");
    static inline const QString trackingJob = QStringLiteral("isTrackingVideoText");
    static inline const QString preparingJob = QStringLiteral("isPreparingVideoTextTracking");
    static inline const QString staleTrackingIssue =
        QStringLiteral("Трекинг текста не рассчитан для этого диапазона или раскладки. "
                       "Выберите объект заново в разделе «Текст».");
    // The longest text that adding makes.
    static constexpr double addedLength = 5;

    VideoTextEditing(EditorContext& context, ExportEditing& exporting);

    // --- Published state (GUI thread) -------------------------------------------------------
    // A text is open in the inspector and on the video.
    Published<bool, VideoTextEditing> isEditingVideoText;
    // A drag, slider or typing run on a text is open: one undo step, one sync at its end.
    Published<bool, VideoTextEditing> isAdjustingVideoText;
    // A tracking run, and the preparation of its frame: jobs that make the editor busy.
    Published<bool, VideoTextEditing> isTrackingVideoText;
    Published<bool, VideoTextEditing> isPreparingVideoTextTracking;
    // The status line of text tracking in the text inspector.
    Published<std::optional<QString>, VideoTextEditing> videoTextTrackingNotice;

    // --- Texts and their status -------------------------------------------------------------
    const CowVector<VideoTextOverlay>& selectionVideoTexts() const;
    // The timeline selection's id while it selects a text; assigning selects through it.
    std::optional<QUuid> selectedVideoTextID() const;
    void setSelectedVideoTextID(std::optional<QUuid> id);
    // The first text with the selected id; none when that id names no text of the list.
    std::optional<VideoTextOverlay> selectedVideoText() const;
    // The live selection's texts as the preview draws them: a stale track as a static box at
    // its base centre (kept within the canvas), each then passed through previewForeground.
    CowVector<VideoTextOverlay> previewVideoTexts() const;
    // What the preview keeps of a text's subject in front of it; empty, no text draws one.
    std::function<VideoTextOverlay(VideoTextOverlay)> previewForeground;
    // The identity text of the selection's canvas; "" without a usable canvas.
    const QString& videoTextContextSignature() const { return state.contextSignature; }
    // The ids of the selection's texts that may be drawn with their track (untracked ones too).
    const std::set<QUuid>& videoTextValidContextIDs() const { return state.validIDs; }
    // Per fragment of the list: whether its tracked texts are ready for export.
    const std::map<QUuid, bool>& videoTextSegmentStatus() const;

    // --- Export readiness -------------------------------------------------------------------
    // Why the selection's tracked texts stop its export: one acting in IN–OUT is stale or its
    // samples do not reach over the part of it inside IN–OUT.
    std::optional<QString> videoTextExportIssue() const;
    // The same test of a stored fragment, computed from its own records.
    bool videoTextClipReady(const ClipSegment& segment) const;

    // --- Commands -------------------------------------------------------------------------
    void addVideoText(std::optional<double> at = std::nullopt);
    void selectVideoText(const QUuid& id);
    void updateVideoText(const VideoTextOverlay& edited);
    void removeVideoText(const QUuid& id);
    void setVideoTextRange(const QUuid& id, double start, double end);
    void beginVideoTextAdjustment();
    void endVideoTextAdjustment();
    void finishVideoTextEditing();

    // --- EditorComponent ------------------------------------------------------------------
    void clearDocument() override;
    void loadSelection(const EffectRecords& records) override;
    QStringList checkInvariants() const override;

private:
    EditorViewModel& model() const;
    const VideoTextOverlay* find(const QUuid& id) const;
    // updateVideoText's work: whether the list was stored.
    bool commit(VideoTextOverlay edited);
    void store(CowVector<VideoTextOverlay> texts);
    // Opens editing in the text section after ending other features' editing there.
    void openEditing(const QUuid& id);

    // The canvas of the selection as it is now, and of a fragment.
    std::optional<TrackingCanvasState> selectionCanvas() const;
    std::optional<TrackingCanvasState> fragmentCanvas(const ClipSegment& segment) const;
    // The signature of the selection's canvas measured again; the status follows a change.
    void refreshVideoTextTrackingContext();
    // The selection's valid ids measured again, unless neither the texts nor the signature
    // changed since the last time.
    void refreshVideoTextStatus();
    // The fragments' verdicts are measured again when next read.
    void refreshVideoTextSegmentStatus() { segmentMemo.fresh = false; }
    // Upgrades the tracks an older version stored in the project just read.
    void migrateLegacyTracking();

    // Private state (GUI thread).
    struct State {
        QString contextSignature;
        std::optional<TrackingCanvasState> canvas;
        std::set<QUuid> validIDs;
        // What validIDs was measured from.
        std::optional<CowVector<VideoTextOverlay>> measuredTexts;
        QString measuredSignature;
    };
    // The fragments' verdicts, measured when read after a change of the fragment list or of a
    // canvas input (GUI thread).
    struct SegmentStatusMemo {
        std::map<QUuid, bool> status;
        CowVector<ClipSegment> measured;
        bool fresh = false;
    };

    EditorContext& context;
    State state;
    mutable SegmentStatusMemo segmentMemo;
};

} // namespace morvane
