#pragma once

#include "blur/BlurMaskStatus.h"
#include "blur/editing/BlurAnalysisInput.h"
#include "blur/editing/BlurAnalysisServices.h"
#include "editor/EditorComponent.h"
#include "editor/EditorContext.h"
#include "foreground/VideoBlurObjectSelectionSetup.h"
#include "platform/CancellationToken.h"
#include "platform/CowVector.h"
#include "platform/ObservableObject.h"
#include "timeline/BaseTimelineRange.h"
#include "tracking/TrackingCanvasState.h"
#include "tracking/VideoBlurRegion.h"
#include "tracking/VideoObjectSelection.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace morvane {

class EditorViewModel;
class ExportEditing;
class VerticalReframeEditing;
struct VideoMediaOverlay;

// The blur regions of the live selection as a part of the editor model: the feature's job
// flags, notices and gesture state, and what is known of every region: whether its stored track
// still fits the canvas (the 9:16 plan, the main track, the source file) or the inserted video it
// is on, whether its mask is ready for rendering and whether it has frames to review. The regions
// themselves are the model's live selection value of their table line. The status is measured
// again after every store of the regions, of the main track, the plan or the inserted media, and
// when the source is identified again; never on the playhead's tick. GUI thread only.
//
// Commands (none alerts: a refused command changes nothing and records no undo step; "busy"
// means the editor's isBusy). Each change is one undo step; a region's times are on its object
// clock, its target video's when it has one (EditorViewModel::objectPreviewTime).
//   updateBlurRegion(r)           the one commit of a changed region: one undo step, the status
//                                 measured again, the fragment synced (not inside a gesture);
//                                 refused while busy, for an invalid region, an end more than a
//                                 frame past the timeline, an unknown id or no change
//   addBlurRegion()               a new region of 5 s at most in IN–OUT (at IN for a range of
//                                 5 s or less, else at the playhead a frame before OUT at the
//                                 latest), selected and edited on the preview; refused while busy,
//                                 without a source, for an audio-only or empty range, at 32
//   renameBlurRegion(id, name)    trimmed, 120 characters at most; blank clears the name
//   selectBlurRegion(id)          selects it and shows it: the playhead moves to its start when
//                                 it is not shown at the playhead; refused while busy
//   removeBlurRegion(id)          a selected one hands the selection to the first left; the last
//                                 one ends editing on the preview; refused while busy
//   removeBlurCorrections(media)  removes the regions on that inserted video; no undo step or
//                                 sync of its own (the media removal that calls it makes both)
//   setBlurStrength(id, v)        kept within 5…60; a value that is not finite changes nothing
//   setBlurEnabled(id, on)
//   setBlurRange(id, s, e)        cut to 0…duration; a move carries the fade start; the playhead
//                                 shows the moved edge
//   setBlurMode(id, mode)         clears the mask; a full-frame rectangle is never inverted
//   setBlurFullFrame(id, on)      drops track, keys and mask; on ends editing on the preview
//   beginBlurAdjustment()         opens a gesture: its one undo step is taken here; refused
//                                 while busy or while one is open
//   endBlurAdjustment()           closes it: one sync when the regions changed
//   finishBlurEditing()           ends editing on the preview and the gesture (Escape)
//   blurLocalTime(r)              the playhead on the region's object clock
//   blurManualTime(r)             the time the playhead keys the region at: its object time kept
//                                 inside its analysis range, a frame before the end at the latest
//   blurVideoTargets()            the inserted videos a region can be put on (not pictures, not
//                                 webcam pieces)
//   setBlurTarget(id, media)      puts it on an inserted video (its range fitted to the video's,
//                                 no fade start) or back on the main video (none); the track is
//                                 reset; refused while busy
//   setBlurBox(id, box)           a box drawn on the preview: a stale track starts afresh from
//                                 it with a notice, a track or keys take it as a key at the
//                                 gesture's time, a static box takes it through the projection;
//                                 ignored for the full frame
//   addBlurManualKey(id)          keys the box shown at the playhead; refused while busy
//   selectBlurManualKey(id, key)  selects the region and moves the playhead to the key
//   removeBlurManualKey(id, key), clearBlurManualKeys(id)   the region follows its track again
//   setSelectedBlurRegionID(id)   selects a region on the timeline (none clears)
//   trackSelectedBlurRegion()     a job (slot "blurTracking") that follows the selected region's
//                                 box from the playhead to the end of its analysis range and
//                                 keeps its path before the playhead; an object or text region's
//                                 masks are computed again along the new path. Refused while busy,
//                                 for the full frame, without analysis input or range, or with
//                                 less than 0.1 s left after the playhead
//   analyzeSelectedBlurMask()     a job (slot "blurMask") that computes the masks of the selected
//                                 object or text region along its stored path; refused while busy,
//                                 for a rectangle or an invalid region; a stale main-video track
//                                 asks for a new one with a notice instead
//   cancelBlurTracking()          drops the running tracking: its result is never committed
//   cancelBlurMaskAnalysis()      drops the running mask analysis likewise, and closes the
//                                 one-frame editor with its notice
//   prepareBlurObjectSelection()  a short job (slot "blurMask") that opens the selected object
//                                 region's frame, the one its masks are computed on, in the
//                                 object outline editor (`blurObjectSelectionSetup`); refused
//                                 while busy, for a region that is not in object mode, without
//                                 analysis input or range
//   prepareBlurMediaArea()        the same for the box of a region on an inserted video, drawn
//                                 on that video's own frame; refused for a main-video region or
//                                 the full frame
//   applyBlurObjectSelection(box, selection, setup)   closes the editor; an area becomes the
//                                 box at the playhead (setBlurBox); an outline goes with its box
//                                 into a mask job as a draft, stored with its masks or not at
//                                 all. A frame that changed on disk meanwhile closes the editor
//                                 with a notice and changes nothing
// A job on the main video of an edited montage first waits for the montage's analysis copy. It
// stores its result as one undo step only while the source file, the fragment, every region of
// the list and the canvas or inserted video it was measured on are still as they were; else its
// result is dropped without a word. Failures show an alert; a cancelled job shows nothing.
class VideoBlurEditing : public EditorComponent {
public:
    static inline const QString trackingJobSlot = QStringLiteral("blurTracking");
    static inline const QString maskJobSlot = QStringLiteral("blurMask");
    static inline const QString adjustingGesture = QStringLiteral("isAdjustingBlur");
    static inline const QString selectionModal = QStringLiteral("blurObjectSelection");
    static inline const QString changedFrameNotice =
        QStringLiteral("Кадр изменился после открытия выделения. Выберите объект заново.");
    static inline const QString unconfirmedIssue =
        QStringLiteral("Привязка размытия не подтверждена для этого видео или раскладки. "
                       "Пересчитайте траекторию либо маску.");
    static inline const QString boxResetNotice =
        QStringLiteral("Область задана заново в текущем кадре.");
    static inline const QString finishCommand = QStringLiteral("finishBlurEditing");
    static inline const QString trackCommand = QStringLiteral("blur.track");
    static inline const QString maskCommand = QStringLiteral("blur.analyzeMask");
    static inline const QString missingMaskIssue =
        QStringLiteral("Рассчитайте маску объекта или текста в разделе «Объект и фон» перед "
                       "экспортом.");

    VideoBlurEditing(EditorContext& context, VerticalReframeEditing& vertical,
                     ExportEditing& exporting,
                     BlurAnalysisServices services = BlurAnalysisServices::system());

    // --- Injected -----------------------------------------------------------------------
    // The tracker and mask analysis the jobs run; a job keeps the ones it started with.
    BlurAnalysisServices services;

    // --- Published state (GUI thread) -------------------------------------------------------
    // A mask analysis runs; its status line.
    Published<bool, VideoBlurEditing> isAnalyzingBlurMask;
    Published<std::optional<QString>, VideoBlurEditing> blurMaskNotice;
    // The selected region's box is edited on the preview.
    Published<bool, VideoBlurEditing> isEditingBlur;
    // A continuous gesture on a region is open: one undo step, which nothing records meanwhile.
    Published<bool, VideoBlurEditing> isAdjustingBlur;
    // A tracking runs; the status line of tracking and of box edits.
    Published<bool, VideoBlurEditing> isTrackingBlur;
    Published<std::optional<QString>, VideoBlurEditing> blurTrackingNotice;
    // The one-frame editor of the selected region; open (and the editor busy) while present.
    Published<std::optional<VideoBlurObjectSelectionSetup>, VideoBlurEditing>
        blurObjectSelectionSetup;

    // --- Regions and their status -----------------------------------------------------------
    const CowVector<VideoBlurRegion>& selectionBlurRegions() const;
    // The timeline selection's id while it selects a blur region.
    std::optional<QUuid> selectedBlurRegionID() const;
    void setSelectedBlurRegionID(std::optional<QUuid> id);
    // The first region with the selected id; none when that id is not in the list.
    std::optional<VideoBlurRegion> selectedBlurRegion() const;
    bool selectedBlurMaskReady() const;
    bool selectedBlurMaskNeedsReview() const;
    const BlurMaskStatus& blurMaskStatus() const { return state.status; }
    // One entry per region, in order: a region whose track fits as it is, any other as a plain
    // box at its base geometry (BlurMaskStatus::staticBox), never with a stale path or mask.
    CowVector<VideoBlurRegion> previewBlurRegions() const;
    // The canvas every main-video region is measured in: the selection's plan, no zooms, the
    // current main track.
    std::optional<TrackingCanvasState> blurCanvasState() const;

    // --- What a region is measured on ---------------------------------------------------------
    // None when the main track has no analysis file, no canvas can be built, the target is
    // missing or a picture, or the inserted video's file cannot be identified.
    std::optional<BlurAnalysisInput> blurAnalysisInput(const VideoBlurRegion& region) const;
    // Whether an input captured earlier is still the region's; for the main video the source
    // file is identified again, so a file replaced or touched on disk makes it stale.
    bool stillUsesBlurInput(const BlurAnalysisInput& input, const VideoBlurRegion& region) const;
    // The region's analysis range over the live selection's inserted media.
    std::optional<BaseTimelineRange> blurAnalysisRange(const VideoBlurRegion& region) const;

    // --- Export readiness -------------------------------------------------------------------
    // Why the live selection's regions stop its export: a region acting in IN–OUT whose track
    // does not fit (before any other), then an object or text region without a mask there.
    std::optional<QString> blurMaskExportIssue() const;

    // --- Commands -------------------------------------------------------------------------
    void updateBlurRegion(const VideoBlurRegion& region);
    void addBlurRegion();
    void renameBlurRegion(const QUuid& id, const QString& name);
    void selectBlurRegion(const QUuid& id);
    void removeBlurRegion(const QUuid& id);
    void removeBlurCorrections(const QUuid& mediaID);
    void setBlurStrength(const QUuid& id, double strength);
    void setBlurEnabled(const QUuid& id, bool enabled);
    void setBlurRange(const QUuid& id, double start, double end);
    void setBlurMode(const QUuid& id, VideoBlurMode mode);
    void setBlurFullFrame(const QUuid& id, bool enabled);
    void beginBlurAdjustment();
    void endBlurAdjustment();
    void finishBlurEditing();
    double blurLocalTime(const VideoBlurRegion& region) const;
    double blurManualTime(const VideoBlurRegion& region) const;

    // --- Targets, box and manual keys ---------------------------------------------------------
    std::vector<VideoMediaOverlay> blurVideoTargets() const;
    void setBlurTarget(const QUuid& id, std::optional<QUuid> mediaID);
    void setBlurBox(const QUuid& id, const SubjectBox& box);
    void addBlurManualKey(const QUuid& id);
    void selectBlurManualKey(const QUuid& id, const QUuid& keyID);
    void removeBlurManualKey(const QUuid& id, const QUuid& keyID);
    void clearBlurManualKeys(const QUuid& id);

    // --- Jobs -------------------------------------------------------------------------------
    void trackSelectedBlurRegion();
    void analyzeSelectedBlurMask();
    void cancelBlurTracking();
    void cancelBlurMaskAnalysis();
    // Shows `text` (none clears it) as the status line of tracking.
    void showBlurTrackingNotice(std::optional<QString> text);

    // --- Choosing what a region hides, on one frame -------------------------------------------
    void prepareBlurObjectSelection();
    void prepareBlurMediaArea();
    void applyBlurObjectSelection(const SubjectBox& box,
                                  const std::optional<VideoObjectSelection>& selection,
                                  const VideoBlurObjectSelectionSetup& setup);

    // --- EditorComponent ------------------------------------------------------------------
    void clearDocument() override;
    void loadSelection(const EffectRecords& records) override;
    void resetSelection() override;
    QStringList checkInvariants() const override;

private:
    EditorViewModel& model() const { return context.document; }
    const CowVector<VideoMediaOverlay>& selectionVideoMedia() const;
    void refreshBlurMaskStatus();
    void clearGesture();
    const VideoBlurRegion* find(const QUuid& id) const;
    void storeRegions(CowVector<VideoBlurRegion> regions);
    // updateBlurRegion's work: whether the region was stored.
    bool commit(const VideoBlurRegion& region);
    // The id whose clock the region's times are on: its target video's, else its own.
    QUuid objectID(const VideoBlurRegion& region) const;
    // Brings the region onto the screen: the playhead moves to its start on its object clock
    // when the region is not shown at the playhead.
    void showRegion(const VideoBlurRegion& region);
    // Clears the status lines of tracking and of the mask.
    void clearNotices();

    // What a tracking or mask job works on, taken when it starts: its id, the analysis input and
    // range, the region as chosen, and what must not change before its result is stored.
    struct JobLaunch {
        QUuid job;
        BlurAnalysisInput input;
        VideoBlurRegion region;
        BaseTimelineRange range;
        std::optional<QString> source;
        std::optional<QUuid> segment;
        CowVector<VideoBlurRegion> regions;
    };
    // The job's input and range for the region; none when the region cannot be analysed now or
    // when it waits for the montage's analysis copy, after which `again` runs.
    std::optional<JobLaunch> launch(const VideoBlurRegion& region, std::function<void()> again);
    // The region as the analyses get it: a track that does not fit the canvas or the inserted
    // video dropped, the video's anchor or the canvas's identity projection given, the range cut
    // to the analysis range.
    VideoBlurRegion prepared(const JobLaunch& taken) const;
    // Whether the editor still wants the job's result (the job id aside).
    bool stillWants(const JobLaunch& taken) const;
    // The result in place of its region with the region's own range, as one undo step; throws
    // VideoBlurMaskAnalysisError(cacheLimit) when the list would break its limits.
    void storeJobResult(const JobLaunch& taken, VideoBlurRegion result);
    // A progress report for any thread: raises the model's progress to offset + scale × fraction
    // (the fraction at most 1) while the job is current and its flag set.
    std::function<void(double)> jobProgress(const QUuid& job, bool tracking, double offset,
                                            double scale);
    // Starts a mask job for the draft of the selected region, or for the region itself.
    void analyzeBlurMask(const std::optional<VideoBlurRegion>& draft);
    QCoro::Task<void> runTracking(JobLaunch taken, double at, CancellationTokenPtr token);
    QCoro::Task<void> runMaskAnalysis(JobLaunch taken, VideoBlurRegion region,
                                      CancellationTokenPtr token);
    // Checks, then opens the frame of the selected region for the outline (`refinesObject`) or
    // for its area.
    void prepareBlurSelection(bool refinesObject);
    // The frame job: `taken.range` is the analysis range, `at` the frame's time on it.
    QCoro::Task<void> runSelectionFrame(JobLaunch taken, double at, bool refinesObject,
                                        CancellationTokenPtr token);

    // What the status was last measured on: a change of a few regions measures only those again.
    struct MeasuredStatus {
        CowVector<VideoBlurRegion> regions;
        std::optional<TrackingCanvasState> canvas;
        CowVector<VideoMediaOverlay> media;
    };

    // Private state (GUI thread).
    struct State {
        BlurMaskStatus status;
        MeasuredStatus measured;
        // The identity of the current tracking and mask jobs: a result of another is dropped.
        QUuid trackingJob = QUuid::createUuid();
        QUuid maskJob = QUuid::createUuid();
        // The regions as the open gesture found them, the object-local time its keys go to and
        // the region selected when it began.
        std::optional<CowVector<VideoBlurRegion>> gestureBaseline;
        std::optional<double> manualGestureTime;
        std::optional<QUuid> manualGestureRegionID;
    };

    EditorContext& context;
    VerticalReframeEditing& vertical;
    State state;
};

} // namespace morvane
