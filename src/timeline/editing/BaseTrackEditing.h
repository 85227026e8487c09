#pragma once

#include "editor/EditState.h"
#include "editor/EditorComponent.h"
#include "editor/EditorContext.h"
#include "editor/TimelineSelection.h"
#include "subtitles/SubtitleTrack.h"
#include "text/VideoTextOverlay.h"
#include "timeline/BaseTimeline.h"
#include "tracking/VideoAutoZoom.h"
#include "tracking/VideoBlurRegion.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <optional>

namespace morvane {

struct VerticalReframe;

class EditorViewModel;

// The main track's editing as a part of the editor model (`editor.baseTrack()`): the one way an
// edit that moves material reaches the project (applyBaseTimelineEdit), the commands that split,
// remove, move, rename and trim parts of the track, the Delete key's removal by selection kind,
// the reconciliation of the duration with the working media, and the replacement of the track
// by the fragments. GUI thread only. Every command returns quietly when refused and records its
// undo step only once it knows that it changes something; a trim gesture records its one step
// at its start and derives every step from the snapshot taken then.
class BaseTrackEditing : public EditorComponent {
public:
    // Removes the selected item of one timeline kind; true when an item was handed to removal.
    using Removal = std::function<bool(const QUuid& id)>;
    // What a transcript cut removes from a subtitle track before the edit re-times it.
    using SubtitlesBeforeEdit =
        std::function<std::optional<SubtitleTrack>(const std::optional<SubtitleTrack>&)>;

    // How tracked geometry survives an edit. Every step passes its input through until the
    // tracking features fill it.
    struct TrackingPreservation {
        std::function<CowVector<VideoBlurRegion>(const CowVector<VideoBlurRegion>& regions,
                                                 const std::optional<VerticalReframe>& plan,
                                                 const std::optional<BaseTimeline>& timeline)>
            preservingValidatedBlurTracking;
        std::function<CowVector<VideoTextOverlay>(
            const CowVector<VideoTextOverlay>& texts, const std::optional<VerticalReframe>& plan,
            const CowVector<VideoAutoZoom>& zooms, const std::optional<BaseTimeline>& timeline)>
            preservingValidatedTextTracking;
        std::function<void()> restampRetimedTextTracking;
        std::function<void()> deduplicateTimelineEffects;
    };

    explicit BaseTrackEditing(EditorContext& context);

    // --- Extension points -------------------------------------------------------------------
    TrackingPreservation tracking;
    // The Delete key's removal of a selected item of `kind` (any kind but the main track's).
    void setRemoval(TimelineSelection::Kind kind, Removal removal);

    // --- Applying an edit -------------------------------------------------------------------
    // Re-times every fragment and the working selection from `baseline` (the snapshot taken
    // before the change; the caller records the undo step), stores the edited track, maps IN,
    // OUT and the playhead and runs the dependent refreshes. An edit that changes nothing puts
    // the baseline back exactly. During a trim gesture the playhead stays.
    void applyBaseTimelineEdit(const BaseTimelineEdit& edit, const EditState& baseline,
                               const SubtitlesBeforeEdit& transcriptDeletion = {});
    // A source without sound plays the edited track's one mixed track (inserted media bring
    // theirs): it becomes the selected audio stream, or none when the track has no sound.
    void selectMixedAudioOfSilentSource();

    // --- Commands -----------------------------------------------------------------------------
    void selectBaseSpan(const QUuid& id);
    bool canSplitBaseVideo() const;
    void splitBaseVideoAtPlayhead();
    bool canRemoveBaseLeftToPlayhead() const;
    bool canRemoveBaseRightFromPlayhead() const;
    void removeBaseLeftToPlayhead();
    void removeBaseRightFromPlayhead();
    void removeSelectedBaseSpan();
    void renameBaseSpan(const QUuid& id, const QString& name);
    // Swaps the span with the one `offset` places later (earlier when negative).
    void moveBaseSpan(const QUuid& id, int offset);
    // The trim gesture: begin, any number of steps (each from the gesture's start), end.
    void beginBaseTimelineAdjustment(const QUuid& id);
    void trimBaseSpan(const QUuid& id, double sourceStart, double sourceEnd, bool previewStart);
    void endBaseTimelineAdjustment();
    bool isAdjustingBaseTimeline() const { return gestureBaseline.has_value(); }
    // Removes the selected timeline item of any kind; true when one was handed to removal.
    bool removeSelectedTimelineItem();

    // --- Duration and media ---------------------------------------------------------------
    // OUT to the end (after an insertion that found OUT at the end).
    void extendOutToMediaEnd();
    // The track grows with black to the working content's end; IN, OUT and the playhead stay
    // inside the duration.
    void reconcileMediaDuration();

    // --- Fragments become the montage -----------------------------------------------------
    // The track plays the fragments one after another with their effects; one undo step.
    void replaceBaseWithFragments();
    bool canReplaceBaseWithFragments() const;

    // --- EditorComponent ------------------------------------------------------------------
    void clearDocument() override;
    QStringList checkInvariants() const override;

private:
    EditorViewModel& model() const { return context.document; }
    // The menu and key commands: split, remove left and right, the fragments as the track.
    void registerCommands();
    // The track extended with black to the editor's duration; none without a track.
    std::optional<BaseTimeline> workingTimeline() const;
    double frame() const;
    // Records, applies and reselects a ripple removal or move; the preview is rebuilt.
    void commitEdit(const BaseTimelineEdit& edit);
    // Removes from the start of the part to the playhead (leading) or from it to the part's end.
    void removeAtPlayhead(bool leading);
    void selectSpanUnderPlayhead(const BaseTimeline& timeline);
    void rebuildPreview() const;

    EditorContext& context;
    std::map<TimelineSelection::Kind, Removal> removals;
    // The snapshot taken right after a trim gesture's undo step; set while the gesture runs.
    std::optional<EditState> gestureBaseline;
};

} // namespace morvane
