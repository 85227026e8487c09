/*
 * Keeps the auto zooms of the current selection: arming and placing them by a click, editing one
 * zoom, selecting and removing, and deciding which of them the preview may draw. The list lives in
 * the editor model, so an edit copies it, changes the copy, checks it, records an undo step and
 * stores it back. Storing comes back through a model hook to zoomsStored, which refreshes what
 * depends on the zooms. Most setters of a single property go through updateAutoZoom, while
 * placing, creating and removing store the list themselves. Placement and gesture flags are shared
 * state, switched off by hooks on selection, inspector and removal.
 */
#include "zoom/editing/VideoAutoZoomEditing.h"

#include "document/FeatureTable.h"
#include "editor/EditorActivity.h"
#include "editor/EditorContext.h"
#include "editor/EditorTrackingCanvas.h"
#include "editor/EditorViewModel.h"
#include "reframe/VerticalReframe.h"
#include "reframe/editing/VerticalReframeEditing.h"
#include "timeline/editing/BaseTrackEditing.h"
#include "tools/SourceIdentity.h"
#include "tracking/TrackingCanvasContext.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace morvane {

namespace {

using SelectionKind = TimelineSelection::Kind;
using Scope = VideoAutoZoomScope;

// Inside when on the minimum edges, outside when on the maximum ones.
bool contains(const SubjectBox& box, double x, double y) {
    // The half-open test gives a shared edge to one panel only. With halves {0, 0, 1, 0.5} and {0,
    // 0.5, 1, 0.5}, y = 0.5 belongs to the lower one, while y = 1 or x = 1 belongs to neither.
    return x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height;
}

// Into 0…1; a value that is not a number becomes 1.
double clamped(double value) {
    // The explicit test is needed because std::max and std::min would both hand a NaN first
    // argument through. Callers divide by a panel or viewport size, and 0 / 0 on an empty side
    // gives exactly that.
    return std::isnan(value) ? 1.0 : std::min(std::max(value, 0.0), 1.0);
}

// Describes one half of a stacked layout that has no smart panels, so the rest of the code can
// treat both kinds of layout alike. The source is the whole frame.
SmartPanel legacyPanel(const QUuid& id, const QString& title, const SubjectBox& destination) {
    SmartPanel panel;
    panel.id = id;
    panel.title = title;
    panel.source = {0, 0, 1, 1};
    panel.destination = destination;
    return panel;
}

} // namespace

VideoAutoZoomEditing::VideoAutoZoomEditing(EditorContext& editorContext,
                                           VerticalReframeEditing& vertical)
    : isPlacingAutoZoom(&editorContext.notifications, Topic::selection, false,
                        [this](const bool&) {
                            // Ending placement ends pivot placement as well. Code that only lowers
                            // isPlacingAutoZoom relies on this, and checkInvariants reports a
                            // pivot flag left standing alone.
                            if (!isPlacingAutoZoom && isPlacingAutoZoomPivot)
                                isPlacingAutoZoomPivot = false;
                        }),
      isPlacingAutoZoomPivot(&editorContext.notifications, Topic::selection, false),
      pendingAutoZoomScope(&editorContext.notifications, Topic::selection, Scope::fullFrame),
      isAdjustingAutoZoom(&editorContext.notifications, Topic::selection, false),
      trackedZoomImportedSourceIdentities(&editorContext.notifications, Topic::document),
      offerMediaZoom([](double, double) { return false; }), context(editorContext),
      vertical(vertical) {
    // An open adjustment counts as a gesture of the editor for as long as the flag is up, so
    // beginAutoZoomAdjustment must always be paired with endAutoZoomAdjustment.
    context.activity.add(EditorActivity::Kind::gesture, adjustingGesture,
                         [this] { return isAdjustingAutoZoom.get(); }, {.blocksUpdate = true});
    context.activity.addAdjustmentEnd([this] { endAutoZoomAdjustment(); });
    // The core runs this only outside a restore.
    context.activity.setSelectionEnd(SelectionKind::autoZoom, [this] {
        // Losing the zoom selection ends both modes. Code that clears the selection and then wants
        // placement must therefore raise the flag afterwards, as addAutoZoom does.
        setPlacingAutoZoom(false);
        endAutoZoomAdjustment();
    });

    EditorViewModel& editor = model();
    editor.insertedFilesChanged.add(
        [this](const bool& force) { refreshTrackedZoomImportedSources(force); });
    // The memo follows the foreground cache: whoever invalidates that cache also drops the stored
    // canvases, which zoomsStored depends on.
    editor.invalidateForegroundCache.add([this] { canvasMemo.clear(); });
    // The hook reports stores under other keys too, so the key is compared before the old zoom
    // list is taken out of the previous records.
    editor.selectionValueStored.add([this](std::string_view key, const EffectRecords& previous) {
        const auto& zooms = FeatureTable::entry<VideoAutoZoom>();
        if (key == zooms.key)
            zoomsStored(zooms.fragment(previous));
    });
    editor.inspectorSectionChanged.add([this] {
        if (model().activeInspectorKey != InspectorSection::autoZoom)
            setPlacingAutoZoom(false);
    });
    // The gesture is closed while the zoom still exists, so its final segment sync runs before the
    // list changes.
    editor.baseTrack().setRemoval(SelectionKind::autoZoom, [this](const QUuid& id) {
        endAutoZoomAdjustment();
        removeAutoZoom(id);
        return true;
    });
}

EditorViewModel& VideoAutoZoomEditing::model() const {
    return context.document;
}

std::optional<VerticalReframe> VideoAutoZoomEditing::plan() const {
    return model().selectionValue(FeatureTable::entry<VerticalReframe>());
}

// ---------------------------------------------------------------------------------------------
// Storing the zooms

void VideoAutoZoomEditing::zoomsStored(const CowVector<VideoAutoZoom>& previous) {
    // Runs as the reaction to a store, with the list as it was before. The caches go first, so the
    // reprojection and the text tracking refresh below cannot pick up a canvas memoised before the
    // change.
    EditorViewModel& editor = model();
    // Empties the canvas memo too.
    editor.invalidateForegroundCache();
    // The old zooms are passed along with the current plan because geometry tracked under them has
    // to be carried over to the new ones. During a restore this step is left out.
    if (!editor.restoringTrackingState())
        vertical.reprojectTrackingGeometry(plan(), previous, false);
    editor.refreshVideoTextTrackingContext();
}

void VideoAutoZoomEditing::storeZooms(std::vector<VideoAutoZoom> zooms) {
    // Records no undo step and does no validation: callers do both beforehand. Cache refresh needs
    // no call here, since the store triggers zoomsStored.
    model().storeSelectionValue(FeatureTable::entry<VideoAutoZoom>(),
                                CowVector<VideoAutoZoom>(std::move(zooms)));
}

// ---------------------------------------------------------------------------------------------
// Zooms and what is derived from them

const CowVector<VideoAutoZoom>& VideoAutoZoomEditing::selectionAutoZooms() const {
    // Hands out a reference to the model's own list. A caller that needs the old value after a
    // store has to copy it first, as setAutoZoomRange does.
    return model().selectionValue(FeatureTable::entry<VideoAutoZoom>());
}

std::optional<QUuid> VideoAutoZoomEditing::selectedAutoZoomID() const {
    return model().selectedTimelineID(SelectionKind::autoZoom);
}

std::optional<VideoAutoZoom> VideoAutoZoomEditing::zoomWithID(const QUuid& id) const {
    const CowVector<VideoAutoZoom>& zooms = selectionAutoZooms();
    const auto found = std::find_if(zooms.begin(), zooms.end(),
                                    [&](const VideoAutoZoom& zoom) { return zoom.id == id; });
    // The result is a copy, so changing it has no effect until it is passed to updateAutoZoom.
    return found == zooms.end() ? std::nullopt : std::optional(*found);
}

std::optional<VideoAutoZoom> VideoAutoZoomEditing::selectedAutoZoom() const {
    const std::optional<QUuid> id = selectedAutoZoomID();
    return id ? zoomWithID(*id) : std::nullopt;
}

std::vector<SmartPanel> VideoAutoZoomEditing::availableAutoZoomPanels() const {
    return autoZoomPanels(vertical.verticalScopeTime());
}

// An empty result means that panel scope cannot be used at this time: there is no stacked layout,
// or no scene covers the moment. Without a smart layout the two fixed halves are returned under
// constant ids, so a zoom's panelID keeps matching between calls.
std::vector<SmartPanel> VideoAutoZoomEditing::autoZoomPanels(double at) const {
    const std::optional<VerticalReframe> current = plan();
    if (!current || !current->stackedLayout)
        return {};
    const std::optional<SmartLayout>& smart = current->stackedLayout->smart;
    if (!smart)
        return {legacyPanel(VideoAutoZoom::legacyTopPanelID, QStringLiteral("Верхний блок"),
                            {0, 0, 1, 0.5}),
                legacyPanel(VideoAutoZoom::legacyBottomPanelID, QStringLiteral("Нижний блок"),
                            {0, 0.5, 1, 0.5})};
    // A smart layout without scenes has one set of panels for the whole time, so the time is
    // ignored here.
    if (!smart->scenes)
        return smart->panels;
    const SmartScene* scene = smart->sceneAt(at);
    return scene ? scene->panels : std::vector<SmartPanel>{};
}

CowVector<VideoAutoZoom> VideoAutoZoomEditing::previewAutoZooms() const {
    const CowVector<VideoAutoZoom>& zooms = selectionAutoZooms();
    // Without a tracked zoom there is nothing to check, which saves working out the canvas.
    if (std::none_of(zooms.begin(), zooms.end(),
                     [](const VideoAutoZoom& zoom) { return zoom.tracking.has_value(); }))
        return zooms;
    const CowOptional<VerticalReframe> current = plan();
    // Worked out once, since it does not depend on the single zoom. If it is absent, tracked zooms
    // are dropped and the untracked ones still pass.
    const std::optional<TrackingCanvasState> canvas = preZoomTrackingCanvas(current);
    std::vector<VideoAutoZoom> shown;
    for (const VideoAutoZoom& zoom : zooms) {
        // A tracked zoom that no longer fits is left out whole: never drawn with a stale path.
        if (!zoom.tracking ||
            (zoom.isTrackingCompatible(current) && canvas && zoom.tracking->matches(*canvas) &&
             zoom.tracking->matchesImportedSources(
                 trackedZoomImportedSources(zoom.start, zoom.end))))
            shown.push_back(zoom);
    }
    return CowVector<VideoAutoZoom>(std::move(shown));
}

std::optional<TrackingCanvasState>
VideoAutoZoomEditing::preZoomTrackingCanvas(const CowOptional<VerticalReframe>& plan) const {
    const EditorViewModel& editor = model();
    const std::optional<BaseTimeline>& timeline = editor.baseTimeline.get();
    const QString& identity = editor.trackingSourceIdentity();
    // An entry counts only if plan, timeline and source identity all match, so a change in one of
    // them leads to a fresh computation. An absent canvas is remembered too and is not computed
    // again.
    for (const CanvasMemoEntry& entry : canvasMemo)
        if (entry.plan == plan && entry.timeline == timeline && entry.sourceIdentity == identity)
            return entry.state;
    std::optional<TrackingCanvasState> state =
        trackingCanvasState(editor, blurMaskRenderingPlan(plan), {}, timeline);
    // A full memo is emptied whole rather than trimmed, which keeps it bounded without tracking
    // the age of entries.
    if (canvasMemo.size() >= canvasMemoLimit)
        canvasMemo.clear();
    canvasMemo.push_back({plan, timeline, identity, state});
    return state;
}

// ---------------------------------------------------------------------------------------------
// Placing

double VideoAutoZoomEditing::placementTime() const {
    // Keeps the playhead inside the fragment and one frame short of its end. With in 2, out 10 and
    // a frame of 0.04, a playhead at 12 gives 9.96 and one at 1 gives 2. In a fragment shorter
    // than a frame the inner maximum makes the result the in point.
    const EditorViewModel& editor = model();
    const double in = editor.inPoint;
    return std::min(std::max(in, editor.currentTime.get()),
                    std::max(in, editor.outPoint - editor.frameDuration()));
}

// Only arms placement; the zoom itself is made by the later call of placeAutoZoom. Written as
// !(out > in), the range test also refuses values that are not numbers.
void VideoAutoZoomEditing::addAutoZoom(VideoAutoZoomScope scope) {
    EditorViewModel& editor = model();
    const double in = editor.inPoint;
    const double out = editor.outPoint;
    if (editor.isBusy() || !editor.sourceURL->has_value() || editor.selectionAudioOnly ||
        !(out > in) || selectionAutoZooms().size() >= VideoAutoZoom::maximumListCount)
        return;
    const double at = placementTime();
    if (scope == Scope::panel && autoZoomPanels(at).empty())
        scope = Scope::fullFrame;
    editor.transport().scrub(at);
    editor.showInspectorSection(InspectorSection::autoZoom);
    // The old selection must go, or the next click would re-centre that zoom instead of adding
    // one. It also has to go before the flag is raised below, because the end of a zoom selection
    // switches placement off.
    editor.clearTimelineSelection();
    editor.transport().pauseTransport(false);
    pendingAutoZoomScope = scope;
    isPlacingAutoZoom = true;
}

void VideoAutoZoomEditing::setPlacingAutoZoom(bool placing, bool pivot) {
    if (placing)
        model().showInspectorSection(InspectorSection::autoZoom);
    if (isPlacingAutoZoom != placing)
        isPlacingAutoZoom = placing;
    // The pivot flag is raised after the placing flag, so it never stands without it. When
    // placement ends nothing is done here, since the callback of isPlacingAutoZoom clears it.
    if (placing && isPlacingAutoZoomPivot != pivot)
        isPlacingAutoZoomPivot = pivot;
}

void VideoAutoZoomEditing::setPendingAutoZoomScope(VideoAutoZoomScope scope) {
    if (pendingAutoZoomScope != scope)
        pendingAutoZoomScope = scope;
}

// A click in output coordinates 0…1 ends in one of three ways: it sets the tilt pivot of the
// selected zoom, re-centres an existing zoom, or creates a new one. A click refused on the way
// leaves placement armed, so the user can try again.
void VideoAutoZoomEditing::placeAutoZoom(double x, double y, bool allowMediaHit) {
    EditorViewModel& editor = model();
    if (editor.isBusy() || !isPlacingAutoZoom || !std::isfinite(x) || !std::isfinite(y) || x < 0 ||
        x > 1 || y < 0 || y > 1)
        return;
    // Inserted media first: its own dialog decides and may call back without the media.
    if (!isPlacingAutoZoomPivot && allowMediaHit && offerMediaZoom(x, y))
        return;
    const double at = placementTime();
    const std::vector<SmartPanel> panels = autoZoomPanels(at);
    const std::optional<VideoAutoZoom> selected = selectedAutoZoom();
    // A selected zoom keeps its own scope whatever is pending. The pending scope matters only for
    // a new target, and only where panels exist.
    const Scope scope = selected          ? selected->scope
                        : !panels.empty() ? pendingAutoZoomScope.get()
                                          : Scope::fullFrame;
    std::optional<SmartPanel> panel;
    if (scope == Scope::panel) {
        const auto hit = std::find_if(panels.begin(), panels.end(), [&](const SmartPanel& p) {
            return contains(p.destination, x, y);
        });
        if (hit == panels.end())
            return;
        panel = *hit;
    }
    if (isPlacingAutoZoomPivot && selected) {
        placePivot(*selected, x, y, at, panel);
        return;
    }

    const std::optional<QUuid> panelID = panel ? std::optional(panel->id) : std::nullopt;
    const CowVector<VideoAutoZoom>& zooms = selectionAutoZooms();
    // The selected zoom is taken first, even when the playhead is outside its range. Only without
    // one is an enabled zoom of the same scope and panel searched under the playhead, so clicking
    // twice at one moment moves the zoom instead of stacking a second.
    std::optional<std::size_t> moved;
    for (std::size_t i = 0; i < zooms.size() && !moved; ++i)
        if (selected && zooms[i].id == selected->id)
            moved = i;
    for (std::size_t i = 0; i < zooms.size() && !moved; ++i) {
        const VideoAutoZoom& zoom = zooms[i];
        if (zoom.enabled && zoom.start <= at && at < zoom.end && zoom.scope == scope &&
            (scope != Scope::panel || zoom.panelID == panelID))
            moved = i;
    }
    if (!moved) {
        createZoom(x, y, at, scope, panel);
        return;
    }

    // Re-centring keeps everything but the centre and the panel binding.
    const SubjectBox reference = panel ? panel->destination : SubjectBox{0, 0, 1, 1};
    std::vector<VideoAutoZoom> list = zooms.vector();
    VideoAutoZoom& zoom = list[*moved];
    // The centre is stored relative to the area the zoom works in. For a viewport {0, 0.5, 1,
    // 0.5}, a click at y = 0.75 gives (0.75 - 0.5) / 0.5 = 0.5, its middle. The reference area
    // stands in when no viewport resolves.
    if (const std::optional<SubjectBox> viewport = zoom.resolvedViewport(at, plan())) {
        zoom.centerX = clamped((x - viewport->x) / viewport->width);
        zoom.centerY = clamped((y - viewport->y) / viewport->height);
    } else {
        zoom.centerX = clamped((x - reference.x) / reference.width);
        zoom.centerY = clamped((y - reference.y) / reference.height);
    }
    zoom.scope = scope;
    zoom.panelID = panelID;
    zoom.viewport = panel ? std::optional(panel->destination) : std::nullopt;
    if (!VideoAutoZoom::valid(list))
        return;
    // Copied now because zoom refers into the list, which is moved away two lines below.
    const QUuid id = zoom.id;
    editor.recordEdit();
    storeZooms(std::move(list));
    editor.setSelectedTimelineID(id, SelectionKind::autoZoom);
    isPlacingAutoZoom = false;
    editor.syncSelectedSegment();
}

void VideoAutoZoomEditing::placePivot(const VideoAutoZoom& selected, double x, double y, double at,
                                      const std::optional<SmartPanel>& panel) {
    // The pivot is measured against the resolved viewport, then the clicked panel, then the whole
    // frame. A panel zoom ignores a click outside that area, whereas a full-frame zoom has it
    // clamped to the nearest edge.
    const std::optional<SubjectBox> viewport = selected.resolvedViewport(at, plan());
    const SubjectBox reference = viewport ? *viewport
                                 : panel  ? panel->destination
                                          : SubjectBox{0, 0, 1, 1};
    if (selected.scope == Scope::panel && !contains(reference, x, y))
        return;
    // Starts from the existing tilt, so that moving the pivot keeps its other values.
    VideoAutoZoomTilt tilt = selected.tilt.value_or(VideoAutoZoomTilt{});
    tilt.pivotX = clamped((x - reference.x) / reference.width);
    tilt.pivotY = clamped((y - reference.y) / reference.height);
    isPlacingAutoZoom = false;
    setAutoZoomTilt(selected.id, tilt);
}

// Adds a zoom starting at the playhead and shortens it so that it does not run into the next
// conflicting one. Nothing is stored on a conflict at the playhead or an invalid result.
void VideoAutoZoomEditing::createZoom(double x, double y, double at, VideoAutoZoomScope scope,
                                      const std::optional<SmartPanel>& panel) {
    EditorViewModel& editor = model();
    const std::optional<QUuid> panelID = panel ? std::optional(panel->id) : std::nullopt;
    const CowVector<VideoAutoZoom>& zooms = selectionAutoZooms();
    double limit = editor.outPoint;
    for (const VideoAutoZoom& zoom : zooms) {
        // Enabled zooms conflict when either is full-frame or both sit on the same panel, so zooms
        // on different panels may overlap in time.
        const bool conflicts =
            zoom.enabled && (zoom.scope == Scope::fullFrame || scope == Scope::fullFrame ||
                             zoom.panelID == panelID);
        if (!conflicts)
            continue;
        // placeAutoZoom has already re-centred a zoom of the same scope and panel found here, so
        // from there the alert means a clash between a full-frame and a panel zoom.
        if (zoom.start <= at && at < zoom.end) {
            editor.presentAlert(UserAlert(occupiedTitle, occupiedMessage));
            return;
        }
        if (zoom.start > at)
            limit = std::min(limit, zoom.start);
    }
    const SubjectBox reference = panel ? panel->destination : SubjectBox{0, 0, 1, 1};
    VideoAutoZoom zoom;
    zoom.start = at;
    // The earliest of three ends wins. Placed at 4 with the next conflicting zoom starting at 5,
    // the new one ends no later than 5.
    zoom.end = std::min(std::min(at + placedDuration, editor.outPoint.get()), limit);
    zoom.centerX = clamped((x - reference.x) / reference.width);
    zoom.centerY = clamped((y - reference.y) / reference.height);
    zoom.scope = scope;
    zoom.panelID = panelID;
    zoom.viewport = panel ? std::optional(panel->destination) : std::nullopt;
    if (!zoom.isValid())
        return;
    std::vector<VideoAutoZoom> list = zooms.vector();
    // The list gets a copy, so zoom.id stays usable for the selection after the list is moved.
    list.push_back(zoom);
    editor.recordEdit();
    storeZooms(std::move(list));
    editor.setSelectedTimelineID(zoom.id, SelectionKind::autoZoom);
    isPlacingAutoZoom = false;
    editor.syncSelectedSegment();
}

// ---------------------------------------------------------------------------------------------
// Changing one zoom

void VideoAutoZoomEditing::updateAutoZoom(const VideoAutoZoom& zoom) {
    // The common gate of the setters. It refuses silently, so a caller that must know the outcome
    // reads the zoom back. The end may pass the duration by up to one frame.
    EditorViewModel& editor = model();
    if (editor.isBusy() || !zoom.isValid() ||
        !(zoom.end <= editor.duration() + editor.frameDuration()))
        return;
    std::vector<VideoAutoZoom> list = selectionAutoZooms().vector();
    const auto found = std::find_if(list.begin(), list.end(),
                                    [&](const VideoAutoZoom& z) { return z.id == zoom.id; });
    // An unchanged zoom stops here, so it leaves no empty undo step.
    if (found == list.end() || *found == zoom)
        return;
    *found = zoom;
    // The whole list is checked again because a zoom valid by itself can still break a rule of the
    // list. Only the local copy has changed so far, so returning undoes nothing.
    if (!VideoAutoZoom::valid(list))
        return;
    editor.recordEdit();
    storeZooms(std::move(list));
    // During a gesture the segment sync is held back; endAutoZoomAdjustment does it once at the
    // end.
    if (!isAdjustingAutoZoom)
        editor.syncSelectedSegment();
}

// Replaces the whole tracking record, or removes it when given none, and returns whether the zoom
// now holds exactly that value. An unknown id or a busy editor gives false.
bool VideoAutoZoomEditing::setAutoZoomTracking(
    const QUuid& id, const std::optional<VideoAutoZoomTracking>& tracking) {
    if (model().isBusy())
        return false;
    std::optional<VideoAutoZoom> zoom = zoomWithID(id);
    if (!zoom)
        return false;
    zoom->tracking = tracking;
    updateAutoZoom(*zoom);
    // A refusal of the update leaves the old value; an equal value counts as stored.
    const std::optional<VideoAutoZoom> stored = zoomWithID(id);
    return (stored ? stored->tracking : std::nullopt) == tracking;
}

void VideoAutoZoomEditing::setAutoZoomTrackingTarget(const QUuid& id, double x, double y) {
    const std::optional<VideoAutoZoom> zoom = zoomWithID(id);
    if (!zoom || !zoom->tracking || !std::isfinite(x) || !std::isfinite(y))
        return;
    // Only the target position changes. The tracked path is copied as it is, which is why moving
    // the object in the frame needs no new analysis.
    VideoAutoZoomTracking changed = *zoom->tracking;
    changed.targetX = std::clamp(x, 0.0, 1.0);
    changed.targetY = std::clamp(y, 0.0, 1.0);
    setAutoZoomTracking(id, changed);
}

void VideoAutoZoomEditing::setAutoZoomTilt(const QUuid& id, std::optional<VideoAutoZoomTilt> tilt) {
    std::optional<VideoAutoZoom> zoom = zoomWithID(id);
    if (!zoom)
        return;
    zoom->tilt = std::move(tilt);
    updateAutoZoom(*zoom);
}

void VideoAutoZoomEditing::setAutoZoomScope(const QUuid& id, VideoAutoZoomScope scope) {
    std::optional<VideoAutoZoom> zoom = zoomWithID(id);
    // With the scope unchanged the call still goes on if a canvasViewport is set, because clearing
    // that is then the actual change.
    if (!zoom || (scope == zoom->scope && !zoom->canvasViewport))
        return;
    // The centre as a point of the output, which the zoom keeps looking at.
    double px = zoom->centerX;
    double py = zoom->centerY;
    // Turns the relative centre into an output point. In a lower half {0, 0.5, 1, 0.5}, centerY
    // 0.5 becomes 0.5 + 0.5 × 0.5 = 0.75; switching to full frame stores 0.75, and switching back
    // gives 0.5 again. Without a viewport the centre is already taken as an output point.
    if (const std::optional<SubjectBox> viewport =
            zoom->resolvedViewport(model().currentTime, plan())) {
        px = viewport->x + viewport->width * zoom->centerX;
        py = viewport->y + viewport->height * zoom->centerY;
    }
    if (scope == Scope::panel) {
        const std::vector<SmartPanel> panels = availableAutoZoomPanels();
        if (panels.empty())
            return;
        const auto hit = std::find_if(panels.begin(), panels.end(), [&](const SmartPanel& p) {
            return contains(p.destination, px, py);
        });
        // A centre that lies on no panel falls to the first one, and the clamping below then puts
        // it on that panel's nearest edge.
        const SmartPanel& panel = hit == panels.end() ? panels.front() : *hit;
        const SubjectBox& d = panel.destination;
        zoom->panelID = panel.id;
        zoom->viewport = d;
        zoom->centerX = clamped((px - d.x) / d.width);
        zoom->centerY = clamped((py - d.y) / d.height);
    } else {
        zoom->centerX = clamped(px);
        zoom->centerY = clamped(py);
        zoom->panelID.reset();
        zoom->viewport.reset();
    }
    zoom->scope = scope;
    zoom->canvasViewport.reset();
    updateAutoZoom(*zoom);
}

// Keeps the centre relative to the panel, unlike setAutoZoomScope: a zoom on the middle of one
// panel lands on the middle of the other. A panel absent at the current scope time is refused.
void VideoAutoZoomEditing::setAutoZoomPanel(const QUuid& id, const QUuid& panelID) {
    std::optional<VideoAutoZoom> zoom = zoomWithID(id);
    if (!zoom)
        return;
    const std::vector<SmartPanel> panels = availableAutoZoomPanels();
    const auto panel = std::find_if(panels.begin(), panels.end(),
                                    [&](const SmartPanel& p) { return p.id == panelID; });
    if (panel == panels.end())
        return;
    zoom->scope = Scope::panel;
    zoom->panelID = panel->id;
    zoom->viewport = panel->destination;
    updateAutoZoom(*zoom);
}

void VideoAutoZoomEditing::setAutoZoomScale(const QUuid& id, double scale) {
    std::optional<VideoAutoZoom> zoom = zoomWithID(id);
    if (!zoom || !std::isfinite(scale))
        return;
    // Out-of-range requests are limited, not refused: 0.5 becomes 1 and 6 becomes 4.
    zoom->scale = std::min(std::max(scale, 1.0), 4.0);
    updateAutoZoom(*zoom);
}

void VideoAutoZoomEditing::setAutoZoomEnabled(const QUuid& id, bool enabled) {
    std::optional<VideoAutoZoom> zoom = zoomWithID(id);
    if (!zoom)
        return;
    // A disabled zoom stays in the list and counts towards its maximum size, but no longer blocks
    // placing another in its time.
    zoom->enabled = enabled;
    updateAutoZoom(*zoom);
}

void VideoAutoZoomEditing::setAutoZoomRange(const QUuid& id, double start, double end) {
    std::optional<VideoAutoZoom> zoom = zoomWithID(id);
    if (!zoom || !std::isfinite(start) || !std::isfinite(end))
        return;
    EditorViewModel& editor = model();
    const double oldStart = zoom->start;
    const double oldEnd = zoom->end;
    const double newStart = std::max(start, 0.0);
    const double newEnd = std::min(end, editor.duration());
    // A move of the whole zoom (measured on the request) carries its envelope along.
    if (std::abs((end - start) - (oldEnd - oldStart)) < 1e-6) {
        // The shift comes from the limited start. Moving a zoom from 2–5 to a requested -1–2 keeps
        // the length of 3, so it is a move; the start stops at 0 and the envelope shifts by -2,
        // not -3.
        const double shift = newStart - oldStart;
        if (zoom->envelopeStart)
            *zoom->envelopeStart += shift;
        if (zoom->envelopeEnd)
            *zoom->envelopeEnd += shift;
    }
    zoom->start = newStart;
    zoom->end = newEnd;
    // Taken by value on purpose: a reference would show the updated list and the comparison below
    // would always find it equal. If the update was refused, the playhead stays where it is.
    const CowVector<VideoAutoZoom> before = selectionAutoZooms();
    updateAutoZoom(*zoom);
    if (selectionAutoZooms() == before)
        return;
    // The playhead shows the edited edge: the new start, or the last half frame of the zoom
    // but never before its middle.
    if (std::abs(newStart - oldStart) > 1e-7 && std::abs(newEnd - oldEnd) < 1e-7) {
        editor.transport().pauseTransport(false);
        editor.transport().scrub(newStart);
    } else if (newStart < newEnd) {
        editor.transport().pauseTransport(false);
        // For a zoom 2–6 and a frame of 0.04 the step is 0.02 and the playhead goes to 5.98. The
        // end itself is outside the zoom, so the lower limit keeps the step above zero even with a
        // tiny frame duration.
        const double step = std::max(editor.frameDuration() * 0.5, 1.6666666666666667e-6);
        editor.transport().scrub(
            std::max(newStart, newEnd - std::min((newEnd - newStart) * 0.5, step)));
    }
}

// ---------------------------------------------------------------------------------------------
// Selecting, removing, gestures

void VideoAutoZoomEditing::selectAutoZoom(const QUuid& id) {
    EditorViewModel& editor = model();
    const std::optional<VideoAutoZoom> zoom = zoomWithID(id);
    if (editor.isBusy() || !zoom)
        return;
    editor.showInspectorSection(InspectorSection::autoZoom);
    setPlacingAutoZoom(false);
    editor.setSelectedTimelineID(id, SelectionKind::autoZoom);
    editor.transport().pauseTransport(false);
    const double now = editor.currentTime;
    // A playhead already inside the zoom stays. Otherwise it goes half the length in, at most 0.5
    // s: 4–10 gives 4.5 and 4–4.6 gives 4.3.
    if (now < zoom->start || now >= zoom->end)
        editor.transport().scrub(
            std::min(zoom->start + std::min((zoom->end - zoom->start) * 0.5, 0.5), zoom->end));
}

void VideoAutoZoomEditing::removeAutoZoom(const QUuid& id) {
    EditorViewModel& editor = model();
    if (editor.isBusy() || !zoomWithID(id))
        return;
    editor.recordEdit();
    std::vector<VideoAutoZoom> list = selectionAutoZooms().vector();
    std::erase_if(list, [&](const VideoAutoZoom& zoom) { return zoom.id == id; });
    storeZooms(std::move(list));
    // The selection is cleared only if it pointed at the removed zoom, so removing another one
    // leaves it and the placement mode alone.
    if (selectedAutoZoomID() == id) {
        editor.setSelectedTimelineID(std::nullopt, SelectionKind::autoZoom);
        setPlacingAutoZoom(false);
    }
    editor.syncSelectedSegment();
}

void VideoAutoZoomEditing::beginAutoZoomAdjustment() {
    EditorViewModel& editor = model();
    // A second begin inside an open gesture is ignored and so adds no further undo step.
    if (editor.isBusy() || isAdjustingAutoZoom)
        return;
    editor.showInspectorSection(InspectorSection::autoZoom);
    setPlacingAutoZoom(false);
    // The one undo step of the whole gesture.
    editor.recordEdit();
    isAdjustingAutoZoom = true;
    editor.transport().pauseTransport(false);
}

void VideoAutoZoomEditing::endAutoZoomAdjustment() {
    // Several hooks may end the same gesture, so a call without an open one does nothing.
    if (!isAdjustingAutoZoom)
        return;
    isAdjustingAutoZoom = false;
    model().syncSelectedSegment();
}

// ---------------------------------------------------------------------------------------------
// Inserted files

void VideoAutoZoomEditing::refreshTrackedZoomImportedSources(bool force) {
    TrackedZoomImportedSources::Identities updated = TrackedZoomImportedSources::refreshed(
        trackedZoomImportedSourceIdentities, model().baseTimeline, force,
        [](const QString& path) { return TrackingReprojection::sourceIdentity(path); });
    // Published only on a real difference, so a refresh that finds the same files causes no
    // document notification.
    if (updated != trackedZoomImportedSourceIdentities.get())
        trackedZoomImportedSourceIdentities = std::move(updated);
}

TrackedZoomImportedSources::Identities
VideoAutoZoomEditing::trackedZoomImportedSources(double start, double end) const {
    // Reads the identities kept by the last refresh and does not compute them from the files here,
    // so a changed file is noticed only after refreshTrackedZoomImportedSources has run.
    return TrackedZoomImportedSources::inRange(trackedZoomImportedSourceIdentities,
                                               model().baseTimeline, start, end);
}

// ---------------------------------------------------------------------------------------------
// EditorComponent

void VideoAutoZoomEditing::clearDocument() {
    setPlacingAutoZoom(false);
    // The flag is lowered directly because endAutoZoomAdjustment would also sync the selected
    // segment, which has no place while the document is being cleared.
    if (isAdjustingAutoZoom)
        isAdjustingAutoZoom = false;
    canvasMemo.clear();
}

// Only reports broken rules and repairs nothing; an empty list means that both hold.
QStringList VideoAutoZoomEditing::checkInvariants() const {
    QStringList broken;
    if (isPlacingAutoZoomPivot && !isPlacingAutoZoom)
        broken << QStringLiteral("auto zoom pivot placing without placing");
    if (!VideoAutoZoom::valid(selectionAutoZooms().vector()))
        broken << QStringLiteral("invalid auto zoom list");
    return broken;
}

} // namespace morvane
