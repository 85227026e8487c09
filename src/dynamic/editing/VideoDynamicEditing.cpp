/*
 * Carries out the editor's commands on the dynamic overlays of the live selection. A change is
 * made on a copy of the list, and recordEdit takes the undo step before the copy is stored.
 * Updates, ranges and positions go through commit, which checks the finished list; adding and
 * removing store it themselves. While the gesture flag is set, commit leaves the segment sync to
 * endVideoDynamicAdjustment, so adding, selecting and removing end an open gesture first.
 */
#include "dynamic/editing/VideoDynamicEditing.h"

#include "document/FeatureTable.h"
#include "editor/EditorContext.h"
#include "editor/EditorViewModel.h"
#include "timeline/editing/BaseTrackEditing.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace morvane {

namespace {

using Kind = TimelineSelection::Kind;

// A new overlay's length when the range allows it.
constexpr double addedLength = 5;
// A range request of the old length within this is a move, not a trim.
constexpr double sameLength = 1e-6;

// The feature table's entry for this overlay type, which tells the model which list of the
// selection to read or store.
const auto& dynamics() {
    return FeatureTable::entry<VideoDynamicOverlay>();
}

} // namespace

// The callbacks registered here hold a pointer to this component, so it must outlive any call that
// the context or the model makes to them.
VideoDynamicEditing::VideoDynamicEditing(EditorContext& editorContext)
    : isEditingVideoDynamic(&editorContext.notifications, Topic::selection, false),
      isAdjustingVideoDynamic(&editorContext.notifications, Topic::selection, false),
      context(editorContext) {
    context.activity.add(EditorActivity::Kind::gesture, adjustingGesture,
                         [this] { return isAdjustingVideoDynamic.get(); }, {.blocksUpdate = true});
    context.activity.addAdjustmentEnd([this] { endVideoDynamicAdjustment(); });
    context.activity.setSelectionEnd(Kind::dynamic, [this] { finishVideoDynamicEditing(); });
    EditorViewModel& editor = model();
    // Another section of the inspector closes dynamic editing; the dynamic section closes the
    // other features' editing in their own hooks.
    editor.inspectorSectionChanged.add([this] {
        if (model().activeInspectorKey != InspectorSection::dynamic)
            finishVideoDynamicEditing();
    });
    editor.baseTrack().setRemoval(Kind::dynamic, [this](const QUuid& id) {
        removeVideoDynamic(id);
        return true;
    });
}

EditorViewModel& VideoDynamicEditing::model() {
    return context.document;
}

const EditorViewModel& VideoDynamicEditing::model() const {
    return context.document;
}

// ---------------------------------------------------------------------------------------------
// Derived state

const CowVector<VideoDynamicOverlay>& VideoDynamicEditing::selectionVideoDynamics() const {
    return model().selectionValue(dynamics());
}

std::optional<QUuid> VideoDynamicEditing::selectedVideoDynamicID() const {
    return model().selectedTimelineID(Kind::dynamic);
}

void VideoDynamicEditing::setSelectedVideoDynamicID(std::optional<QUuid> id) {
    model().setSelectedTimelineID(id, Kind::dynamic);
}

std::optional<VideoDynamicOverlay> VideoDynamicEditing::selectedVideoDynamic() const {
    const std::optional<QUuid> id = selectedVideoDynamicID();
    // find points into the live list, so the caller is given a copy that later changes to the list
    // cannot touch.
    const VideoDynamicOverlay* overlay = id ? find(*id) : nullptr;
    return overlay ? std::optional(*overlay) : std::nullopt;
}

bool VideoDynamicEditing::hasVideoDynamic() const {
    const EditorViewModel& editor = model();
    if (editor.selectionAudioOnly)
        return false;
    const CowVector<VideoDynamicOverlay>& overlays = selectionVideoDynamics();
    return std::any_of(overlays.begin(), overlays.end(), [&](const VideoDynamicOverlay& overlay) {
        return overlay.intersects(editor.inPoint, editor.outPoint);
    });
}

// The pointer is good only until the list is next replaced. Callers that go on to change something
// copy the overlay first.
const VideoDynamicOverlay* VideoDynamicEditing::find(const QUuid& id) const {
    const CowVector<VideoDynamicOverlay>& overlays = selectionVideoDynamics();
    const auto found =
        std::find_if(overlays.begin(), overlays.end(),
                     [&](const VideoDynamicOverlay& overlay) { return overlay.id == id; });
    return found == overlays.end() ? nullptr : &*found;
}

void VideoDynamicEditing::store(CowVector<VideoDynamicOverlay> overlays) {
    model().storeSelectionValue(dynamics(), std::move(overlays));
}

// ---------------------------------------------------------------------------------------------
// Commands

void VideoDynamicEditing::openEditing() {
    endVideoDynamicAdjustment();
    // Editing stays open only with the dynamic section active: the hook set in the constructor
    // closes it when the inspector changes to another.
    model().showInspectorSection(InspectorSection::dynamic);
    isEditingVideoDynamic = true;
}

void VideoDynamicEditing::addVideoDynamic(VideoDynamicKind kind) {
    EditorViewModel& editor = model();
    const double in = editor.inPoint;
    const double out = editor.outPoint;
    // The range test is written as a negation so that a NaN length is refused along with an empty
    // or reversed one.
    if (editor.isBusy() || !editor.sourceURL->has_value() || editor.selectionAudioOnly ||
        !(out - in > 0) || selectionVideoDynamics().size() >= VideoDynamicOverlay::maximumListCount)
        return;
    // Ending the gesture before recordEdit gives the addition its own undo step, since none is
    // recorded while a gesture is open.
    endVideoDynamicAdjustment();
    VideoDynamicOverlay overlay;
    overlay.kind = kind;
    // A long range takes the overlay at the playhead, a frame before OUT at the latest.
    overlay.start =
        out - in <= addedLength
            ? in
            : std::clamp(editor.currentTime.get(), in, std::max(in, out - editor.frameDuration()));
    // The overlay can be shorter than 5 s: with IN 10, OUT 30, the playhead at 29.99 and frames of
    // 0.04 s, it runs from 29.96 to 30.
    overlay.end = std::min(overlay.start + addedLength, out);
    editor.recordEdit();
    std::vector<VideoDynamicOverlay> overlays = selectionVideoDynamics().vector();
    overlays.push_back(overlay);
    // The list is stored before the id is selected, so that the selection names an overlay already
    // in the list.
    store(CowVector<VideoDynamicOverlay>(std::move(overlays)));
    setSelectedVideoDynamicID(overlay.id);
    openEditing();
    editor.transport().pauseTransport(false);
    editor.transport().scrub(overlay.start);
    editor.syncSelectedSegment();
}

void VideoDynamicEditing::selectVideoDynamic(const QUuid& id) {
    EditorViewModel& editor = model();
    const VideoDynamicOverlay* found = editor.isBusy() ? nullptr : find(id);
    if (!found)
        return;
    // Copied because openEditing can sync the segment and run section hooks, and the pointer into
    // the list need not survive that.
    const VideoDynamicOverlay overlay = *found;
    openEditing();
    setSelectedVideoDynamicID(id);
    editor.transport().pauseTransport(false);
    if (overlay.isActive(editor.objectPreviewTime(id)))
        return;
    // Where the overlay's own clock shows its start, inside the range.
    const double halfFrame = editor.frameDuration() / 2;
    const double shown = editor.objectPreviewSourceTime(id, overlay.start);
    // IN is applied last and so wins. With IN 10, OUT 20 and frames of 0.04 s, a start shown at 20
    // is scrubbed to 19.98, and one shown at 8 to 10.
    editor.transport().scrub(
        std::max(std::min(shown, editor.outPoint.get() - halfFrame), editor.inPoint.get()));
}

void VideoDynamicEditing::updateVideoDynamic(const VideoDynamicOverlay& overlay) {
    commit(overlay);
}

bool VideoDynamicEditing::commit(const VideoDynamicOverlay& overlay) {
    EditorViewModel& editor = model();
    if (editor.isBusy() || overlay.end > editor.duration() + editor.frameDuration())
        return false;
    std::vector<VideoDynamicOverlay> overlays = selectionVideoDynamics().vector();
    const auto found =
        std::find_if(overlays.begin(), overlays.end(),
                     [&](const VideoDynamicOverlay& stored) { return stored.id == overlay.id; });
    // An overlay equal to the stored one counts as no change, so a drag that lands on the same
    // values adds no undo step.
    if (found == overlays.end() || *found == overlay)
        return false;
    *found = overlay;
    // The whole candidate list is checked before recordEdit, so a refused change leaves neither an
    // undo step nor a half-made list.
    if (!VideoDynamicOverlay::valid(overlays))
        return false;
    // Inside a gesture this adds no step, as beginVideoDynamicAdjustment has already taken the one
    // for the whole run.
    editor.recordEdit();
    store(CowVector<VideoDynamicOverlay>(std::move(overlays)));
    if (!isAdjustingVideoDynamic)
        editor.syncSelectedSegment();
    return true;
}

void VideoDynamicEditing::setVideoDynamicRange(const QUuid& id, double start, double end) {
    const VideoDynamicOverlay* found = find(id);
    if (!found || !std::isfinite(start) || !std::isfinite(end))
        return;
    VideoDynamicOverlay overlay = *found;
    const double oldStart = overlay.start;
    const double oldEnd = overlay.end;
    const double newStart = std::max(start, 0.0);
    // A move carries the clock along, so that the block shows the values it showed; a trim
    // leaves the clock, so that what remains shows the same values at the same content.
    if (std::abs((end - start) - overlay.duration()) <= sameLength) {
        // An overlay at 10–15 with the clock 8–20 moved to 12–17 gets the clock 10–22; trimmed to
        // 12–15 it keeps 8–20. An empty clock field needs no shift, because it resolves to the new
        // start or end.
        const double shift = newStart - oldStart;
        if (overlay.clockStart)
            *overlay.clockStart += shift;
        if (overlay.clockEnd)
            *overlay.clockEnd += shift;
    }
    overlay.start = newStart;
    overlay.end = std::min(end, model().duration());
    // The preview runs only after a stored change. It is given the old bounds too, so that the
    // boundary that moved can be told from the other.
    if (commit(overlay))
        model().transport().previewEffectBoundary(overlay.start, overlay.end, oldStart, oldEnd);
}

void VideoDynamicEditing::setVideoDynamicPosition(const QUuid& id, double centerX, double centerY) {
    const VideoDynamicOverlay* found = find(id);
    // Non-finite coordinates are refused here because clamp hands NaN back unchanged.
    if (!found || !std::isfinite(centerX) || !std::isfinite(centerY))
        return;
    VideoDynamicOverlay overlay = *found;
    overlay.centerX = std::clamp(centerX, 0.0, 1.0);
    overlay.centerY = std::clamp(centerY, 0.0, 1.0);
    commit(overlay);
}

void VideoDynamicEditing::removeVideoDynamic(const QUuid& id) {
    EditorViewModel& editor = model();
    if (editor.isBusy() || !find(id))
        return;
    // As in addVideoDynamic, the gesture must be closed before recordEdit, or the removal would
    // have no undo step of its own.
    endVideoDynamicAdjustment();
    editor.recordEdit();
    std::vector<VideoDynamicOverlay> overlays = selectionVideoDynamics().vector();
    std::erase_if(overlays, [&](const VideoDynamicOverlay& overlay) { return overlay.id == id; });
    // The next id and the emptied flag are read before the vector is moved into store, after which
    // its contents cannot be relied on.
    const std::optional<QUuid> next =
        overlays.empty() ? std::nullopt : std::optional(overlays.front().id);
    const bool emptied = overlays.empty();
    store(CowVector<VideoDynamicOverlay>(std::move(overlays)));
    // With A, B and C in the list and B selected, removing B selects A, while removing C leaves B
    // selected. When nothing is left, the selection is cleared.
    if (selectedVideoDynamicID() == id)
        setSelectedVideoDynamicID(next);
    if (emptied)
        isEditingVideoDynamic = false;
    editor.syncSelectedSegment();
}

void VideoDynamicEditing::beginVideoDynamicAdjustment() {
    EditorViewModel& editor = model();
    // A second begin during an open gesture is ignored, so begins do not nest and the first end
    // closes the gesture.
    if (editor.isBusy() || isAdjustingVideoDynamic)
        return;
    // The one undo step of the whole gesture: nothing is recorded while it is open.
    editor.recordEdit();
    // Set only after recordEdit, because an open gesture would keep this step from being recorded
    // too.
    isAdjustingVideoDynamic = true;
    editor.showInspectorSection(InspectorSection::dynamic);
    editor.transport().pauseTransport(false);
}

void VideoDynamicEditing::endVideoDynamicAdjustment() {
    // Without an open gesture this does nothing, not even a sync, so other commands can call it
    // unconditionally.
    if (!isAdjustingVideoDynamic)
        return;
    isAdjustingVideoDynamic = false;
    model().syncSelectedSegment();
}

void VideoDynamicEditing::finishVideoDynamicEditing() {
    endVideoDynamicAdjustment();
    isEditingVideoDynamic = false;
}

// ---------------------------------------------------------------------------------------------
// The model's hooks

void VideoDynamicEditing::clearDocument() {
    // The flags are reset directly instead of through finishVideoDynamicEditing, which would sync
    // a segment while the document is being cleared.
    isAdjustingVideoDynamic = false;
    isEditingVideoDynamic = false;
}

QStringList VideoDynamicEditing::checkInvariants() const {
    // The returned text names the rule that is broken; an empty list means that it holds.
    if (!VideoDynamicOverlay::valid(selectionVideoDynamics().vector()))
        return {QStringLiteral("the dynamic overlays form a valid list")};
    return {};
}

} // namespace morvane
