#pragma once

#include "editor/EditorComponent.h"
#include "platform/CancellationToken.h"
#include "platform/CowVector.h"
#include "platform/ObservableObject.h"
#include "reframe/render/ObjectTracker.h"
#include "text/VideoTextOverlay.h"
#include "text/editing/VideoTextTrackingSetup.h"
#include "tracking/TrackingCanvasState.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace morvane {

struct ClipSegment;
struct VerticalReframe;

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
//
// Tying a text to a moving object (VideoTextTrackingFlows.cpp). A set-up freezes the request
// (the text as it is, the source, file, fragment, load and canvas) and grabs the canvas frame
// in a job; the sheet then shows videoTextTrackingSetup and the editor is busy until it closes.
// Every later step goes on only while the request still fits the editor.
//   prepareVideoTextTracking()              first tracking over the text's part of IN–OUT
//   prepareVideoTextTrackingFromFirstLoss() re-tracking from the first unconfident time (none:
//                                           nothing happens)
//   prepareVideoTextTrackingFromCursor()    re-tracking from the playhead to the next key or
//                                           the end
//   prepareVideoTextTrackingKey()           a manual key at the playhead
//   dismissVideoTextTrackingSetup()         closes the sheet and forgets the request
//   applyVideoTextTrackingBox(box)          the user's box: a manual key is stored at once, else
//                                           a tracking job runs; refused (the sheet stays) for a
//                                           box off the frame or a request that no longer fits
//   cancelVideoTextTracking()               drops the running job and closes the sheet
//   clearVideoTextTracking(id)              the text stays where it is drawn, without a track
//   selectVideoTextTrackingKey(id, key)     selects the text and moves the playhead to the key
//   removeVideoTextTrackingKey(id, key)     the rest of the path stays as it was
//   clearVideoTextTrackingKeys(id)          samples, repairs and projection stay
// A result that cannot be stored (its projection does not carry it, or the list would not be
// valid) changes nothing and says so in videoTextTrackingNotice.
class VideoTextEditing : public EditorComponent {
public:
    static inline const QString adjustingGesture = QStringLiteral("isAdjustingVideoText");
    static inline const QString trackingJob = QStringLiteral("isTrackingVideoText");
    static inline const QString preparingJob = QStringLiteral("isPreparingVideoTextTracking");
    static inline const QString staleTrackingIssue =
        QStringLiteral("Трекинг текста не рассчитан для этого диапазона или раскладки. "
                       "Выберите объект заново в разделе «Текст».");
    static inline const QString setupModal = QStringLiteral("videoTextTrackingSetup");
    static inline const QString setupJobSlot = QStringLiteral("videoTextSetup");
    static inline const QString trackingJobSlot = QStringLiteral("videoTextTracking");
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
    // The open tracking sheet; none while it is closed.
    Published<std::optional<VideoTextTrackingSetup>, VideoTextEditing> videoTextTrackingSetup;

    // --- Injected -------------------------------------------------------------------------
    // The object tracker that tracking jobs run (tests script it); a job keeps the one it
    // started with.
    std::shared_ptr<ObjectTracker> videoTextTracker;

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

    // --- Tracking -------------------------------------------------------------------------
    void prepareVideoTextTracking();
    void prepareVideoTextTrackingFromFirstLoss();
    void prepareVideoTextTrackingFromCursor();
    void prepareVideoTextTrackingKey();
    void dismissVideoTextTrackingSetup();
    void applyVideoTextTrackingBox(const SubjectBox& box);
    void cancelVideoTextTracking();
    void clearVideoTextTracking(const QUuid& id);
    void selectVideoTextTrackingKey(const QUuid& id, const QUuid& keyID);
    void removeVideoTextTrackingKey(const QUuid& id, const QUuid& keyID);
    void clearVideoTextTrackingKeys(const QUuid& id);
    // Shows `text` (none clears it) as the status line of text tracking.
    void showVideoTextTrackingNotice(std::optional<QString> text);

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

    enum class TrackingMode {
        initial, // track the object from scratch
        repair,  // re-track from a time up to the next key or the end
        manual,  // store one key, track nothing
    };
    // A tracking request as it stood when its set-up began.
    struct PendingVideoTextTracking {
        VideoTextOverlay original;
        QString source;
        // The file the tracker reads: the source or the analysis copy of an edited montage.
        QString trackingURL;
        std::optional<QUuid> segmentID;
        QUuid loadID;
        QString context;
        TrackingCanvasState canvas;
        double start = 0;
        double end = 0;
        TrackingMode mode = TrackingMode::initial;
    };
    void prepareVideoTextTracking(TrackingMode mode, std::optional<double> from);
    // Whether the request still fits the editor: the same load, source file on disk, fragment,
    // canvas and text.
    bool pendingVideoTextMatches(const PendingVideoTextTracking& pending) const;
    // The last gate before a track enters the document: whether it was stored.
    bool commitVideoTextTracking(VideoTextOverlay text, const PendingVideoTextTracking& pending);
    QCoro::Task<void> runVideoTextSetup(QUuid job, PendingVideoTextTracking pending,
                                        CancellationTokenPtr token);
    QCoro::Task<void> runVideoTextTracking(QUuid job, PendingVideoTextTracking pending,
                                           SubjectBox box, CancellationTokenPtr token);
    // A progress callback for any thread, applied while `job` runs.
    std::function<void(double)> videoTextProgress(const QUuid& job);
    // Closes an open text gesture (the fragment synced).
    void closeVideoTextGesture();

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

    // The tracking jobs (GUI thread): each renews its id when it starts or is abandoned; the
    // request while the sheet is open.
    struct TrackingState {
        QUuid setupJob;
        QUuid job;
        std::optional<PendingVideoTextTracking> pending;
    };

    EditorContext& context;
    State state;
    TrackingState tracking;
    mutable SegmentStatusMemo segmentMemo;
};

} // namespace morvane
