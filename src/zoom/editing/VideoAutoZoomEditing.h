#pragma once

#include "editor/EditorComponent.h"
#include "platform/CowOptional.h"
#include "platform/CowVector.h"
#include "platform/ObservableObject.h"
#include "reframe/SmartPanel.h"
#include "timeline/BaseTimeline.h"
#include "tracking/TrackedZoomImportedSources.h"
#include "tracking/TrackingCanvasState.h"
#include "tracking/VideoAutoZoom.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace morvane {

struct VerticalReframe;

struct EditorContext;
class EditorViewModel;
class VerticalReframeEditing;

// The auto zooms of the live selection as a part of the editor model: placing a zoom with a
// click on the picture, its scope and panel, scale, tilt, range and enabled flag, selection and
// removal, each one undo step (a gesture is one step for all its changes); what the preview
// draws of them; and the identities of the files inserted into the main track, which tracked
// zooms record to notice later that a file they followed has changed. The zooms themselves are
// the model's live selection value of their table line; every store of it (undo, loading and
// fragment selection too) empties the zoom-dependent canvas caches, re-expresses tracked
// geometry for the new zooms (not while a stored state is put back) and refreshes the text
// tracking context. A refused command changes nothing, placing mode included. GUI thread only.
//
// Commands:
//   addAutoZoom(scope)             enters placing mode at the playhead held inside IN–OUT
//   setPlacingAutoZoom(on, pivot)  enters placing mode for the selected zoom (or its tilt
//                                  pivot) or leaves it
//   setPendingAutoZoomScope(scope) the scope of the next zoom while none is selected
//   placeAutoZoom(x, y, media)     a click on the output picture: offered to inserted media
//                                  first, then sets the tilt pivot, re-centres the selected or
//                                  covering zoom, or places a new one of at most 3 s
//   setAutoZoomTilt(id, tilt)      replaces the tilt (none removes it)
//   setAutoZoomScope(id, scope)    full frame or panel, looking at the same output point
//   setAutoZoomPanel(id, panel)    binds the zoom to a panel of the plan at the editing time
//   setAutoZoomScale(id, scale)    clamped to 1…4
//   setAutoZoomEnabled(id, on)
//   setAutoZoomRange(id, s, e)     cut to 0…duration; the playhead follows the edited edge
//   updateAutoZoom(zoom)           the one write of an existing zoom
//   setAutoZoomTracking(id, t)     stores a tracked path (none removes it) through
//                                  updateAutoZoom; true when the zoom now holds exactly `t`
//   setAutoZoomTrackingTarget(id, x, y)   where the tracked object is held, clamped to 0…1
//   selectAutoZoom(id)             selects it and brings the playhead into it
//   removeAutoZoom(id)             also by Delete on the timeline
//   beginAutoZoomAdjustment(), endAutoZoomAdjustment()   one undo step for a gesture
class VideoAutoZoomEditing : public EditorComponent {
public:
    static inline const QString adjustingGesture = QStringLiteral("isAdjustingAutoZoom");
    static inline const QString occupiedTitle = QStringLiteral("Интервал уже занят");
    static inline const QString occupiedMessage =
        QStringLiteral("Приближение всего кадра пересекается с другим эффектом приближения. "
                       "Измените его интервал.");
    // Length of a newly placed zoom, in seconds.
    static constexpr double placedDuration = 3;
    // Entries the zoom-free canvas memo holds before it is emptied.
    static constexpr std::size_t canvasMemoLimit = 128;

    VideoAutoZoomEditing(EditorContext& context, VerticalReframeEditing& vertical);

    // --- Published state (GUI thread) -------------------------------------------------------
    // The next click on the picture places or re-centres a zoom.
    Published<bool, VideoAutoZoomEditing> isPlacingAutoZoom;
    // With isPlacingAutoZoom: the click sets the selected zoom's tilt pivot instead. Never set
    // without it.
    Published<bool, VideoAutoZoomEditing> isPlacingAutoZoomPivot;
    // The scope of the zoom about to be placed while none is selected.
    Published<VideoAutoZoomScope, VideoAutoZoomEditing> pendingAutoZoomScope;
    // A gesture (slider, drag) is open: one undo step, which nothing records meanwhile.
    Published<bool, VideoAutoZoomEditing> isAdjustingAutoZoom;
    // Identities of the files inserted into the main track, by stored path ("" when unreadable).
    Published<TrackedZoomImportedSources::Identities, VideoAutoZoomEditing>
        trackedZoomImportedSourceIdentities;

    // A click on the picture while placing is offered here first (normalised output point);
    // true when inserted media took it, and nothing else happens. Takes nothing by default.
    std::function<bool(double x, double y)> offerMediaZoom;

    // --- Zooms and what is derived from them -------------------------------------------------
    const CowVector<VideoAutoZoom>& selectionAutoZooms() const;
    // The timeline selection's id while it selects an auto zoom.
    std::optional<QUuid> selectedAutoZoomID() const;
    // The first zoom with the selected id; none when that id is not in the list.
    std::optional<VideoAutoZoom> selectedAutoZoom() const;
    // The panels a panel zoom can use at the editing time.
    std::vector<SmartPanel> availableAutoZoomPanels() const;
    // The panels of the selection's plan at `at`: the two halves of a stacked layout, or the
    // smart layout's panels (of the scene in force when it has scenes; none outside them).
    std::vector<SmartPanel> autoZoomPanels(double at) const;
    // The zooms the preview draws: the list as it is, without each tracked zoom whose path no
    // longer fits the plan, the zoom-free canvas or the main track's inserted files.
    CowVector<VideoAutoZoom> previewAutoZooms() const;
    // The canvas of the current source, main track and `plan` with no zoom applied; memoised.
    std::optional<TrackingCanvasState>
    preZoomTrackingCanvas(const CowOptional<VerticalReframe>& plan) const;
    std::size_t trackedZoomCanvasCacheSize() const { return canvasMemo.size(); }

    // --- Commands ---------------------------------------------------------------------------
    void addAutoZoom(VideoAutoZoomScope scope);
    void setPlacingAutoZoom(bool placing, bool pivot = false);
    void setPendingAutoZoomScope(VideoAutoZoomScope scope);
    void placeAutoZoom(double x, double y, bool allowMediaHit = true);
    void setAutoZoomTilt(const QUuid& id, std::optional<VideoAutoZoomTilt> tilt);
    void setAutoZoomScope(const QUuid& id, VideoAutoZoomScope scope);
    void setAutoZoomPanel(const QUuid& id, const QUuid& panelID);
    void setAutoZoomScale(const QUuid& id, double scale);
    void setAutoZoomEnabled(const QUuid& id, bool enabled);
    void setAutoZoomRange(const QUuid& id, double start, double end);
    void updateAutoZoom(const VideoAutoZoom& zoom);
    bool setAutoZoomTracking(const QUuid& id, const std::optional<VideoAutoZoomTracking>& tracking);
    void setAutoZoomTrackingTarget(const QUuid& id, double x, double y);
    void selectAutoZoom(const QUuid& id);
    void removeAutoZoom(const QUuid& id);
    void beginAutoZoomAdjustment();
    void endAutoZoomAdjustment();

    // --- Inserted files ---------------------------------------------------------------------
    // Recomputes the identities of the main track's inserted files: only new paths unless
    // `force`; publishes only a changed map.
    void refreshTrackedZoomImportedSources(bool force = false);
    // The identities of the inserted files shown in the display range start…end.
    TrackedZoomImportedSources::Identities trackedZoomImportedSources(double start,
                                                                      double end) const;

    // --- EditorComponent ------------------------------------------------------------------
    void clearDocument() override;
    QStringList checkInvariants() const override;

private:
    struct CanvasMemoEntry {
        CowOptional<VerticalReframe> plan;
        std::optional<BaseTimeline> timeline;
        QString sourceIdentity;
        std::optional<TrackingCanvasState> state;
    };

    EditorViewModel& model() const;
    std::optional<VerticalReframe> plan() const;
    // The playhead held inside IN–OUT and at least one frame before OUT.
    double placementTime() const;
    std::optional<VideoAutoZoom> zoomWithID(const QUuid& id) const;
    void storeZooms(std::vector<VideoAutoZoom> zooms);
    void zoomsStored(const CowVector<VideoAutoZoom>& previous);
    void placePivot(const VideoAutoZoom& selected, double x, double y, double at,
                    const std::optional<SmartPanel>& panel);
    void createZoom(double x, double y, double at, VideoAutoZoomScope scope,
                    const std::optional<SmartPanel>& panel);

    EditorContext& context;
    VerticalReframeEditing& vertical;
    // Zoom-free canvases by (plan, main track, source identity); emptied when full and with
    // every foreground cache (GUI thread).
    mutable std::vector<CanvasMemoEntry> canvasMemo;
};

} // namespace morvane
