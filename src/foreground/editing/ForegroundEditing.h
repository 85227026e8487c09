#pragma once

#include "editor/EditorComponent.h"
#include "foreground/VideoForegroundSetup.h"
#include "foreground/VideoForegroundTarget.h"
#include "foreground/render/VideoForegroundAnalysisService.h"
#include "media/VideoMediaOverlay.h"
#include "platform/CancellationToken.h"
#include "platform/CowOptional.h"
#include "platform/CowVector.h"
#include "platform/ObservableObject.h"
#include "subtitles/SubtitleTrack.h"
#include "text/VideoTextOverlay.h"
#include "tracking/TrackingCanvasState.h"
#include "tracking/TrackingProjection.h"
#include "tracking/VideoAutoZoom.h"
#include "tracking/VideoBlurRegion.h"
#include "tracking/VideoForegroundMask.h"
#include "tracking/VideoObjectSelection.h"

#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <unordered_map>

namespace morvane {

struct VerticalReframe;

class EditorViewModel;
class ExportEditing;
class SubtitleEditing;
class VideoAutoZoomEditing;
class VideoBlurEditing;
class VideoMediaEditing;
class VideoTextEditing;
struct ClipSegment;
struct EditorContext;

// The subject cut-outs of the live selection as a part of the editor model: the state of the
// subject selection sheet and of its jobs, and for every text, media overlay and subtitle cue that
// draws the subject in front of itself, whether its mask still belongs to the canvas that object
// has now (the source, the montage clock, the 9:16 plan, the auto zooms and the block layouts of
// media overlays). Only fitting masks are previewed; an export over a stale one is refused; after
// a canvas change a mask is carried over where its projection allows it and otherwise kept as it
// was, so that it reads as stale until the subject is chosen again. No answer here throws or
// shows anything but the export message: a missing source, canvas or object reads as not ready.
// GUI thread only.
//
// Operations (no command of the user's; the flows that use them call them):
//   invalidateForegroundCache()    the core's slot: empties every readiness cache
//   reportForegroundProgress(v, t) progress clamped into 0…1, and the operation text
//   prepareForegroundTimeline(f)   true when the edited track's analysis copy is being prepared
//                                  and `f` runs once it is; false: go on at once
//   refreshForegroundSourceIdentity()   drops a stale analysis copy, reads the source again
//   foreground(target)             the mask the target's object carries now
//   foregroundCanvas(target)       the canvas the target's object has now (cached once built)
//   foregroundReady(target)        the mask covers its object's time on that canvas
//   foregroundExportReady(t, s, e) the same over [s, e]
//   foregroundExportIssue()        the export message while a mask in IN–OUT is stale
//   foregroundsReady(fragment)     every mask of a stored fragment is ready
//   retargetForeground(m, c)       the mask carried onto canvas `c`, or the mask unchanged
//   retargetSubtitleForegrounds(track, plan, zooms, media)   the same for a subtitle track
//   foregroundPreviewText(t), previewVideoMedia(), subtitlePreviewForeground(cue)   what the
//                                  preview draws: a mask only where it fits the canvas shown
//
// Commands of the cut-out flow (none alerts; a refused command changes nothing):
//   prepareForeground(t, block)    grabs the first frame of the target's range on its canvas and
//                                  opens the subject selection sheet (`foregroundSetup`); refused
//                                  while busy or without a source, tracking copy or canvas; a
//                                  range that is empty or over 600 s gives the 10-minute notice
//   cancelForeground()             stops the preparation or tracking, closes the sheet, clears
//                                  the notice and its target
//   foregroundMatches(setup)       the set-up still belongs to the project as it is now
//   trackForeground(box, setup, selection)   closes the sheet and tracks and masks the subject
//                                  over the target's range in a job; the result goes in through
//                                  setForeground, every outcome is a notice under the target
//   setForeground(mask, t, block)  the one write of a target's mask (none removes it): one undo
//                                  step unless an adjustment is open; true when the holder then
//                                  carries exactly that mask
class ForegroundEditing : public EditorComponent {
public:
    static inline const QString setupModal = QStringLiteral("foregroundSetup");
    static inline const QString preparingJob = QStringLiteral("isPreparingForeground");
    static inline const QString trackingJob = QStringLiteral("isTrackingForeground");
    // Fragment answers kept before the cache is emptied by the next store.
    static constexpr std::size_t segmentCacheLimit = 512;
    // Base canvases (one per plan and zooms) kept before that cache is emptied.
    static constexpr std::size_t baseCanvasCacheLimit = 16;

    using BaseCanvas = std::function<std::optional<TrackingCanvasState>(
        const std::optional<VerticalReframe>& plan, std::span<const VideoAutoZoom> zooms)>;
    using Reprojection = std::function<VideoBlurRegion(const VideoBlurRegion& region,
                                                       const TrackingCanvasState& from,
                                                       const TrackingCanvasState& to, double at)>;

    ForegroundEditing(EditorContext& context, VideoTextEditing& texts, VideoMediaEditing& media,
                      SubtitleEditing& subtitles, VideoBlurEditing& blur,
                      VideoAutoZoomEditing& zooms, ExportEditing& exporting);
    ~ForegroundEditing() override;

    // --- Published state (GUI thread) -------------------------------------------------------
    // The pending subject selection; the sheet is open (and the editor busy) while present.
    Published<std::optional<VideoForegroundSetup>, ForegroundEditing> foregroundSetup;
    // The sheet's frame and canvas are being prepared; tracking and mask analysis run.
    Published<bool, ForegroundEditing> isPreparingForeground;
    Published<bool, ForegroundEditing> isTrackingForeground;
    // The last notice of the cut-out flow, shown only under `foregroundNoticeTarget`.
    Published<std::optional<QString>, ForegroundEditing> foregroundNotice;
    // The object whose controls show `foregroundNotice`; other objects show none.
    std::optional<VideoForegroundTarget> foregroundNoticeTarget;

    // --- Injected services (tests replace them) -------------------------------------------
    // The canvas of the open source and main track through a plan and zooms, without base
    // layouts, and only when it is valid; by default the editor's tracking canvas.
    BaseCanvas baseCanvas;
    // Re-expresses a region measured on `from` for canvas `to`; throws when it cannot. By default
    // the tracking engine's re-projection.
    Reprojection reproject;

    // --- State and the shared steps of the flows -------------------------------------------
    // Empties the readiness caches (the core's slot runs this with the zoom-free canvas memo).
    void invalidateForegroundCache();
    // Sets the progress (clamped into 0…1; NaN is 0) and the operation text; an absent argument
    // leaves its value.
    void reportForegroundProgress(std::optional<double> progress, std::optional<QString> operation);
    // Hands `then` to the analysis copy's preparation: true when it is being prepared and `then`
    // runs once it is stored; false when the caller goes on at once (`then` does not run).
    bool prepareForegroundTimeline(std::function<void()> then);
    // Forgets an analysis copy whose input files changed, then reads the source's identity again
    // (the caches are emptied when it changed).
    void refreshForegroundSourceIdentity();
    // Whether the projection carries the region's whole track: valid, its time maps cover the
    // region and the region's box maps, with a visible panel, at every check time.
    bool foregroundProjectionIsValid(const VideoBlurRegion& region,
                                     const TrackingProjection& projection) const;

    // --- Readiness and canvases -------------------------------------------------------------
    std::optional<VideoForegroundMask> foreground(const VideoForegroundTarget& target) const;
    // The canvas of the base track through `plan` and `zooms`, with the base layouts of the block
    // media overlays over [start, end]; none without a probed source or for an invalid canvas.
    std::optional<TrackingCanvasState>
    makeForegroundCanvas(const std::optional<VerticalReframe>& plan,
                         std::span<const VideoAutoZoom> zooms,
                         std::span<const VideoMediaOverlay> media, double start, double end) const;
    // A media overlay's canvas has no zooms (overlays are composed before them); a text's and a
    // subtitle cue's have the selection's. Cached once built.
    std::optional<TrackingCanvasState> foregroundCanvas(const VideoForegroundTarget& target) const;
    bool foregroundReady(const VideoForegroundTarget& target) const;
    bool foregroundExportReady(const VideoForegroundTarget& target, double start, double end) const;
    std::optional<QString> foregroundExportIssue() const;
    bool foregroundsReady(std::span<const VideoTextOverlay> texts,
                          std::span<const VideoMediaOverlay> media, double start, double end,
                          const std::optional<VerticalReframe>& plan,
                          std::span<const VideoAutoZoom> zooms) const;
    bool foregroundsReady(const ClipSegment& clip) const;

    // --- Retargeting and preview ------------------------------------------------------------
    std::optional<VideoForegroundMask>
    retargetForeground(const std::optional<VideoForegroundMask>& mask,
                       const std::optional<TrackingCanvasState>& canvas) const;
    std::optional<SubtitleTrack> retargetSubtitleForegrounds(
        const std::optional<SubtitleTrack>& track, const std::optional<VerticalReframe>& plan,
        std::span<const VideoAutoZoom> zooms, std::span<const VideoMediaOverlay> media) const;
    std::optional<VideoForegroundMask> subtitlePreviewForeground(const SubtitleCue& cue) const;
    VideoTextOverlay foregroundPreviewText(VideoTextOverlay text) const;
    CowVector<VideoMediaOverlay> previewVideoMedia() const;
    // The same filter over a given list.
    CowVector<VideoMediaOverlay> previewVideoMedia(const CowVector<VideoMediaOverlay>& list) const;

    // --- The cut-out flow --------------------------------------------------------------------
    // The job slot of the preparation and of the tracking (one at a time).
    static inline const QString flowSlot = QStringLiteral("foregroundFlow");
    static inline const QString rangeNotice =
        QStringLiteral("Одна маска ограничена 10 минутами. Разделите длинную вставку на части.");
    static constexpr double longestRange = 600;
    static constexpr SubjectBox defaultInitialBox{0.25, 0.1, 0.5, 0.8};

    // Tracks and masks the subject of `mask.region` over the set-up's range on its canvas; runs
    // on a worker, reports 0…1 from there and throws CancelledError when the token fires.
    using SubjectAnalysis = std::function<VideoForegroundMask(
        const VideoForegroundSetup& setup, const VideoForegroundMask& mask,
        const std::function<void(double)>& onProgress, const CancellationTokenPtr& token)>;
    // The subject of a subtitle cue over every canvas frame of its range (same contract).
    using SubtitleAnalysis = std::function<VideoForegroundMask(
        const QString& url, const VideoForegroundMask& mask, const TrackingCanvasState& canvas,
        const std::function<void(double)>& onProgress, const CancellationTokenPtr& token)>;
    // Texts and media overlays are analysed by `foregroundAnalysis` from the set-up's start,
    // subtitle cues by `subtitleAnalysis`; when set, `analyzeSubject` takes the place of both.
    VideoForegroundAnalysisService foregroundAnalysis;
    SubtitleAnalysis subtitleAnalysis;
    SubjectAnalysis analyzeSubject;
    // How often a finished result looks whether other work has ended, so that it can be stored.
    static constexpr int commitPollMilliseconds = 50;

    void prepareForeground(const VideoForegroundTarget& target,
                           std::optional<QUuid> subtitleBlock = std::nullopt);
    void cancelForeground();
    bool foregroundMatches(const VideoForegroundSetup& setup) const;
    void trackForeground(const SubjectBox& box, const VideoForegroundSetup& setup,
                         const std::optional<VideoObjectSelection>& selection);
    bool setForeground(const std::optional<VideoForegroundMask>& mask,
                       const VideoForegroundTarget& target,
                       std::optional<QUuid> subtitleBlock = std::nullopt);
    // The mask tracking starts from: the target's outline look on a new region of the box.
    static VideoForegroundMask trackedMask(const std::optional<VideoForegroundMask>& current,
                                           const SubjectBox& box, double start, double end,
                                           const std::optional<VideoObjectSelection>& selection);

    // Entries of the fragment cache (for checks of its bound).
    std::size_t segmentReadyCacheSize() const { return segmentReadyCache.size(); }

    // --- EditorComponent ------------------------------------------------------------------
    void clearDocument() override;
    QStringList checkInvariants() const override;

private:
    struct ExportReadyEntry {
        double start;
        double end;
        bool ready;
    };
    // A fragment as it was when its readiness was worked out.
    struct SegmentReadyEntry;
    struct BaseCanvasEntry {
        CowOptional<VerticalReframe> plan;
        std::vector<VideoAutoZoom> autoZooms;
        TrackingCanvasState canvas;
    };

    struct Preparation;
    EditorViewModel& model() const;
    // baseCanvas, kept for the plan and zooms until the caches are emptied: the fragments of a
    // project share their plan, and building a canvas checks every sample of its paths. A canvas
    // that cannot be built is asked for again next time.
    std::optional<TrackingCanvasState>
    sharedBaseCanvas(const std::optional<VerticalReframe>& plan,
                     std::span<const VideoAutoZoom> autoZooms) const;
    QCoro::Task<void> runPreparation(Preparation preparation, CancellationTokenPtr token);
    QCoro::Task<void> runTracking(VideoForegroundSetup setup, VideoForegroundMask mask, QUuid job,
                                  CancellationTokenPtr token);
    // `canvas` with the base layouts of the block overlays over [start, end]; none when either
    // is none or the result is invalid.
    static std::optional<TrackingCanvasState>
    withBaseLayouts(std::optional<TrackingCanvasState> canvas,
                    std::span<const VideoMediaOverlay> overlays, double start, double end);
    std::optional<SubtitleCue> subtitleForegroundCue(const QUuid& id) const;
    const VideoTextOverlay* selectionText(const QUuid& id) const;
    const VideoMediaOverlay* selectionMedia(const QUuid& id) const;
    // The projection's target is the canvas, the mask can be drawn there, and (for texts and
    // subtitles) no blur or zoom placement hides cut-outs.
    bool fitsForPreview(const VideoForegroundMask& mask,
                        const std::optional<TrackingCanvasState>& canvas) const;
    bool cutOutsHidden() const;
    // Work other than the foreground tracking itself (a job, an open sheet or a gesture) runs,
    // so that the holder of a mask would refuse it now.
    // The analysis a tracking job runs: `analyzeSubject`, else the service of the target's kind.
    SubjectAnalysis subjectAnalysis() const;
    bool subtitleFragmentReady(const ClipSegment& clip) const;

    EditorContext& context;
    VideoTextEditing& texts;
    VideoMediaEditing& media;
    SubtitleEditing& subtitles;
    VideoBlurEditing& blur;
    VideoAutoZoomEditing& zooms;
    QString lastSourceIdentity;
    // The current job of the flow; replaced by every start and every cancel, so that a late
    // result of an older one is dropped.
    QUuid foregroundJob;

    // Readiness caches (GUI thread), emptied as a whole by invalidateForegroundCache; never
    // saved.
    mutable std::unordered_map<VideoForegroundTarget, TrackingCanvasState> canvasCache;
    mutable std::unordered_map<VideoForegroundTarget, bool> readyCache;
    mutable std::unordered_map<VideoForegroundTarget, ExportReadyEntry> exportReadyCache;
    mutable std::map<QUuid, SegmentReadyEntry> segmentReadyCache;
    mutable std::vector<BaseCanvasEntry> baseCanvasCache;
};

} // namespace morvane
