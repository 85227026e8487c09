#pragma once

#include "blur/BlurMaskStatus.h"
#include "blur/editing/BlurAnalysisInput.h"
#include "editor/EditorComponent.h"
#include "editor/EditorContext.h"
#include "platform/CowVector.h"
#include "platform/ObservableObject.h"
#include "timeline/BaseTimelineRange.h"
#include "tracking/TrackingCanvasState.h"
#include "tracking/VideoBlurRegion.h"

#include <QString>
#include <QUuid>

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
// Commands:
//   setSelectedBlurRegionID(id)   selects a region on the timeline (none clears)
//   cancelBlurTracking()          drops the running tracking: its result is never committed
//   cancelBlurMaskAnalysis()      drops the running mask analysis likewise
class VideoBlurEditing : public EditorComponent {
public:
    static inline const QString trackingJobSlot = QStringLiteral("blurTracking");
    static inline const QString maskJobSlot = QStringLiteral("blurMask");
    static inline const QString adjustingGesture = QStringLiteral("isAdjustingBlur");
    static inline const QString unconfirmedIssue =
        QStringLiteral("Привязка размытия не подтверждена для этого видео или раскладки. "
                       "Пересчитайте траекторию либо маску.");
    static inline const QString missingMaskIssue =
        QStringLiteral("Рассчитайте маску объекта или текста в разделе «Объект и фон» перед "
                       "экспортом.");

    VideoBlurEditing(EditorContext& context, VerticalReframeEditing& vertical,
                     ExportEditing& exporting);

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

    // --- Jobs -------------------------------------------------------------------------------
    void cancelBlurTracking();
    void cancelBlurMaskAnalysis();

    // --- EditorComponent ------------------------------------------------------------------
    void clearDocument() override;
    void loadSelection(const EffectRecords& records) override;
    void resetSelection() override;

private:
    EditorViewModel& model() const { return context.document; }
    const CowVector<VideoMediaOverlay>& selectionVideoMedia() const;
    void refreshBlurMaskStatus();
    void clearGesture();

    // Private state (GUI thread).
    struct State {
        BlurMaskStatus status;
        // The identity of the current tracking and mask jobs: a result of another is dropped.
        QUuid trackingJob = QUuid::createUuid();
        QUuid maskJob = QUuid::createUuid();
        // The regions as the open gesture found them, the object-local time its keys go to and
        // the region selected when it began.
        std::optional<std::vector<VideoBlurRegion>> gestureBaseline;
        std::optional<double> manualGestureTime;
        std::optional<QUuid> manualGestureRegionID;
    };

    EditorContext& context;
    VerticalReframeEditing& vertical;
    State state;
};

} // namespace morvane
