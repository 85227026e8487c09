// The commands of VideoBlurEditing that change regions: each computes the new region first,
// then commits it once through commit(), so that a refused command changes nothing.

#include "blur/BlurRegionEdits.h"
#include "blur/editing/VideoBlurEditing.h"
#include "document/FeatureTable.h"
#include "editor/EditorViewModel.h"
#include "tracking/VideoBlurRegionCheck.h"

#include <QRectF>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

// setBlurStrength() clamps to these two bounds: a request of 2 is stored as 5, one of 80 as 60.
constexpr double weakest = 5;
constexpr double strongest = 60;

} // namespace

// The pointer aims into the list as stored now. A store or a sync can replace that list, so
// callers copy the region, or call find() again, before they use it after such a step. An unknown
// id gives nullptr.
const VideoBlurRegion* VideoBlurEditing::find(const QUuid& id) const {
    const CowVector<VideoBlurRegion>& regions = selectionBlurRegions();
    const auto found = std::find_if(regions.begin(), regions.end(),
                                    [&](const VideoBlurRegion& region) { return region.id == id; });
    return found == regions.end() ? nullptr : &*found;
}

// Replaces the whole list of the selection and does nothing else: the undo step and the sync
// belong to the caller, with recordEdit() before this call and syncSelectedSegment() after it.
void VideoBlurEditing::storeRegions(CowVector<VideoBlurRegion> regions) {
    model().storeSelectionValue(FeatureTable::entry<VideoBlurRegion>(), std::move(regions));
}

// A region without a target is looked up under its own id, so the time conversions below can take
// one id for both kinds of region.
QUuid VideoBlurEditing::objectID(const VideoBlurRegion& region) const {
    return region.targetMediaID.value_or(region.id);
}

// Each notice is assigned only when it holds something, so an empty one is not written again.
void VideoBlurEditing::clearNotices() {
    if (blurTrackingNotice->has_value())
        blurTrackingNotice = std::nullopt;
    if (blurMaskNotice->has_value())
        blurMaskNotice = std::nullopt;
}

// Leaves the playhead where it is while the region is active there. Otherwise it goes to the
// region's start, which is in the object's time and has to be turned into source time before the
// scrub.
void VideoBlurEditing::showRegion(const VideoBlurRegion& region) {
    if (region.isActive(blurLocalTime(region)))
        return;
    EditorViewModel& editor = model();
    editor.transport().scrub(editor.objectPreviewSourceTime(objectID(region), region.start));
}

// ---------------------------------------------------------------------------------------------
// Regions

void VideoBlurEditing::updateBlurRegion(const VideoBlurRegion& region) {
    // The result is dropped on purpose of the signature: a refused region leaves the stored list
    // as it was, and the caller is not told.
    commit(region);
}

// Returns true only when the list was really replaced, so callers clear notices or move the
// playhead on that answer alone. Every refusal comes before recordEdit(), which keeps refused
// commands out of the undo history.
bool VideoBlurEditing::commit(const VideoBlurRegion& region) {
    EditorViewModel& editor = model();
    // The end may pass the duration by up to one frame: with 10 s and frames of 0.04 s, an end of
    // 10.03 is accepted and 10.05 refused.
    if (editor.isBusy() || region.end > editor.duration() + editor.frameDuration())
        return false;
    // The stored region is valid: the lists the change still shares with it are not checked again.
    const VideoBlurRegion* stored = find(region.id);
    // An equal region is refused too, so setting a value to what it already is makes no undo step
    // and no sync.
    if (!stored || *stored == region || !isValidChangeOf(region, *stored))
        return false;
    // The change is made on a copy of the list. The search in it must succeed, because find() has
    // just met the same id in the same list, so its result is used without a test against end().
    std::vector<VideoBlurRegion> list = selectionBlurRegions().vector();
    const auto changed = std::find_if(list.begin(), list.end(),
                                      [&](const VideoBlurRegion& r) { return r.id == region.id; });
    *changed = region;
    // The index is taken before the list is moved away, while begin() still belongs to the same
    // elements.
    const auto index = std::size_t(changed - list.begin());
    CowVector<VideoBlurRegion> regions(std::move(list));
    // Inside a gesture nothing is recorded and the fragment is synced once at its end.
    editor.recordEdit();
    // Measured on the stored list, the status needs only the changed region measured again; the
    // store then finds it measured on the new list and asks only the inserted videos' regions.
    MeasuredStatus& measured = state.measured;
    // Shared storage shows, without comparing regions, that the status was measured on the very
    // list being replaced. If it was not, measuring a single region would build on old results, so
    // the shortcut is skipped.
    if (measured.regions.sharesStorageWith(selectionBlurRegions())) {
        state.status = BlurMaskStatus::remeasureAt(std::move(state.status), regions.vector(), index,
                                                   measured.canvas, measured.media.vector(),
                                                   BlurMaskStatus::currentAnchor);
        // This has to come before the move below: the copy shares its storage with the list that
        // is about to be stored.
        measured.regions = regions;
    }
    storeRegions(std::move(regions));
    if (!isAdjustingBlur)
        editor.syncSelectedSegment();
    return true;
}

// A new region has no stored counterpart for commit() to compare with, so this method records,
// stores and syncs by itself.
void VideoBlurEditing::addBlurRegion() {
    EditorViewModel& editor = model();
    if (editor.isBusy() || !editor.sourceURL->has_value() || editor.selectionAudioOnly ||
        selectionBlurRegions().size() >= VideoBlurRegion::maximumRegionCount)
        return;
    const std::optional<BaseTimelineRange> range = BlurRegionEdits::addedRange(
        editor.inPoint, editor.outPoint, editor.currentTime, editor.frameDuration());
    if (!range)
        return;
    // Built before the inspector switches section, from the playhead and the in and out points as
    // they were at the call.
    const VideoBlurRegion region = BlurRegionEdits::newRegion(range->start, range->end);
    // The blur section first: the features it closes end their gestures before the step.
    editor.showInspectorSection(InspectorSection::blur);
    editor.recordEdit();
    // The list is read only after the section switch, which may have synced the selection; a copy
    // taken earlier could bring old regions back.
    std::vector<VideoBlurRegion> regions = selectionBlurRegions().vector();
    regions.push_back(region);
    storeRegions(std::move(regions));
    setSelectedBlurRegionID(region.id);
    isEditingBlur = true;
    editor.transport().pauseTransport(false);
    // The playhead stays if the new region is active there, otherwise it jumps to the region's
    // start, so the new blur is in view either way.
    editor.transport().scrub(region.isActive(editor.currentTime) ? editor.currentTime.get()
                                                                 : region.start);
    editor.syncSelectedSegment();
}

// The name is compared in the form storedName() gives it: if that form equals the present name,
// commit() refuses and no undo step appears.
void VideoBlurEditing::renameBlurRegion(const QUuid& id, const QString& name) {
    const VideoBlurRegion* found = model().isBusy() ? nullptr : find(id);
    if (!found)
        return;
    VideoBlurRegion region = *found;
    region.name = BlurRegionEdits::storedName(name);
    commit(region);
}

void VideoBlurEditing::selectBlurRegion(const QUuid& id) {
    EditorViewModel& editor = model();
    const VideoBlurRegion* found = editor.isBusy() ? nullptr : find(id);
    if (!found)
        return;
    // Copied because the section switch on the next line may replace the list that the pointer
    // aims into.
    const VideoBlurRegion region = *found;
    editor.showInspectorSection(InspectorSection::blur);
    // Notices speak of the region selected before. Selecting the same region again keeps them.
    if (selectedBlurRegionID() != id)
        clearNotices();
    setSelectedBlurRegionID(id);
    isEditingBlur = BlurRegionEdits::editsOnCanvas(region);
    editor.transport().pauseTransport(false);
    showRegion(region);
}

void VideoBlurEditing::removeBlurRegion(const QUuid& id) {
    EditorViewModel& editor = model();
    if (editor.isBusy() || !find(id))
        return;
    editor.recordEdit();
    std::vector<VideoBlurRegion> regions = selectionBlurRegions().vector();
    std::erase_if(regions, [&](const VideoBlurRegion& region) { return region.id == id; });
    // The successor is chosen before the list is moved into the store. It is the first region
    // left: removing B from A, B, C while B is selected selects A, and removing the last region
    // selects none.
    const std::optional<QUuid> next =
        regions.empty() ? std::nullopt : std::optional(regions.front().id);
    const bool emptied = regions.empty();
    storeRegions(std::move(regions));
    if (selectedBlurRegionID() == id) {
        setSelectedBlurRegionID(next);
        if (blurTrackingNotice->has_value())
            blurTrackingNotice = std::nullopt;
    }
    if (emptied && isEditingBlur)
        isEditingBlur = false;
    editor.syncSelectedSegment();
}

// Drops the regions that target the given video. It takes no undo step and makes no sync, unlike
// the commands around it, so a caller that needs either has to provide it.
void VideoBlurEditing::removeBlurCorrections(const QUuid& mediaID) {
    const std::optional<VideoBlurRegion> selected = selectedBlurRegion();
    // An empty target never equals an id, so regions on the main video are not touched here or in
    // the erase below.
    if (selected && selected->targetMediaID == mediaID) {
        setSelectedBlurRegionID(std::nullopt);
        if (isEditingBlur)
            isEditingBlur = false;
    }
    std::vector<VideoBlurRegion> regions = selectionBlurRegions().vector();
    // The list is stored only if at least one region was erased.
    if (std::erase_if(regions, [&](const VideoBlurRegion& region) {
            return region.targetMediaID == mediaID;
        }) > 0)
        storeRegions(std::move(regions));
}

void VideoBlurEditing::setBlurStrength(const QUuid& id, double strength) {
    const VideoBlurRegion* found = find(id);
    // NaN would pass through std::clamp unchanged, so it is refused here; infinities are refused
    // as well instead of being clamped.
    if (!found || !std::isfinite(strength))
        return;
    VideoBlurRegion region = *found;
    region.strength = std::clamp(strength, weakest, strongest);
    commit(region);
}

void VideoBlurEditing::setBlurEnabled(const QUuid& id, bool enabled) {
    const VideoBlurRegion* found = find(id);
    if (!found)
        return;
    VideoBlurRegion region = *found;
    region.enabled = enabled;
    commit(region);
}

void VideoBlurEditing::setBlurRange(const QUuid& id, double start, double end) {
    const VideoBlurRegion* found = find(id);
    if (!found)
        return;
    // The old edges are needed after commit() has replaced the list, because the boundary preview
    // takes both the new and the old range.
    const VideoBlurRegion old = *found;
    const std::optional<VideoBlurRegion> region =
        BlurRegionEdits::withRange(old, start, end, model().duration());
    if (region && commit(*region))
        model().transport().previewEffectBoundary(region->start, region->end, old.start, old.end);
}

void VideoBlurEditing::setBlurMode(const QUuid& id, VideoBlurMode mode) {
    const VideoBlurRegion* found = find(id);
    // The busy test is made here although commit() has its own: that one would come after the
    // inspector had already switched section.
    if (!found || found->mode == mode || model().isBusy())
        return;
    model().showInspectorSection(InspectorSection::blur);
    // Found again: the sections it closed may have synced the selection.
    found = find(id);
    if (found && commit(BlurRegionEdits::withMode(*found, mode)) && blurMaskNotice->has_value())
        blurMaskNotice = std::nullopt;
}

void VideoBlurEditing::setBlurFullFrame(const QUuid& id, bool enabled) {
    const VideoBlurRegion* found = model().isBusy() ? nullptr : find(id);
    if (!found || found->usesFullFrame == enabled)
        return;
    // Inside a gesture commit() records nothing, so the gesture is closed first and this change
    // gets its own undo step. Closing may sync the selection, hence the second find().
    endBlurAdjustment();
    found = find(id);
    if (!found)
        return;
    const VideoBlurRegion region = BlurRegionEdits::withFullFrame(*found, enabled);
    if (!commit(region))
        return;
    clearNotices();
    isEditingBlur = BlurRegionEdits::editsOnCanvas(region);
}

// ---------------------------------------------------------------------------------------------
// The gesture

void VideoBlurEditing::beginBlurAdjustment() {
    EditorViewModel& editor = model();
    if (editor.isBusy() || isAdjustingBlur)
        return;
    editor.showInspectorSection(InspectorSection::blur);
    const std::optional<VideoBlurRegion> selected = selectedBlurRegion();
    isEditingBlur = selected && BlurRegionEdits::editsOnCanvas(*selected);
    // The region and the key time are fixed together for the whole gesture. setBlurBox() uses this
    // time only for the region with this id; other boxes are keyed at the playhead.
    state.manualGestureRegionID = selectedBlurRegionID();
    state.manualGestureTime =
        selected ? std::optional(blurManualTime(*selected)) : std::optional<double>();
    // The gesture's one undo step, taken before the gesture counts as open.
    editor.recordEdit();
    // Kept so that endBlurAdjustment() can tell whether the gesture changed anything.
    state.gestureBaseline = selectionBlurRegions();
    isAdjustingBlur = true;
    editor.transport().pauseTransport(false);
}

// Does nothing outside a gesture, so other commands and the jobs call it without asking first.
void VideoBlurEditing::endBlurAdjustment() {
    if (!isAdjustingBlur)
        return;
    // Compared before clearGesture() touches the gesture state. A box dragged away and back to its
    // start compares equal and causes no sync; a missing baseline counts as a change.
    const bool changed = !state.gestureBaseline || *state.gestureBaseline != selectionBlurRegions();
    clearGesture();
    if (changed)
        model().syncSelectedSegment();
}

void VideoBlurEditing::finishBlurEditing() {
    if (isEditingBlur)
        isEditingBlur = false;
    endBlurAdjustment();
}

double VideoBlurEditing::blurLocalTime(const VideoBlurRegion& region) const {
    return model().objectPreviewTime(objectID(region));
}

// The time at which a manual key would be set for the present playhead. The analysis range bounds
// it where there is one, otherwise the region's own range.
double VideoBlurEditing::blurManualTime(const VideoBlurRegion& region) const {
    const BaseTimelineRange range =
        blurAnalysisRange(region).value_or(BaseTimelineRange{region.start, region.end});
    return BlurRegionEdits::keyingTime(blurLocalTime(region), range, model().frameDuration());
}

// ---------------------------------------------------------------------------------------------
// Targets, box and manual keys

std::vector<VideoMediaOverlay> VideoBlurEditing::blurVideoTargets() const {
    std::vector<VideoMediaOverlay> targets;
    // setBlurTarget() checks its media against this same list, so an overlay that is not a video,
    // or that belongs to a webcam group, cannot become a target.
    for (const VideoMediaOverlay& media : selectionVideoMedia())
        if (media.kind == VideoMediaKind::video && !media.webcamGroupID)
            targets.push_back(media);
    return targets;
}

// An empty mediaID moves the region back to the main video and leaves its range alone. A video
// gives the region a range fitted to the video's own. An unknown video is refused before the
// gesture is closed or the inspector switched.
void VideoBlurEditing::setBlurTarget(const QUuid& id, std::optional<QUuid> mediaID) {
    EditorViewModel& editor = model();
    const VideoBlurRegion* found = editor.isBusy() ? nullptr : find(id);
    if (!found || found->targetMediaID == mediaID)
        return;
    std::optional<BaseTimelineRange> fitted;
    if (mediaID) {
        const std::vector<VideoMediaOverlay> targets = blurVideoTargets();
        const auto media =
            std::find_if(targets.begin(), targets.end(),
                         [&](const VideoMediaOverlay& overlay) { return overlay.id == *mediaID; });
        if (media == targets.end())
            return;
        fitted =
            BlurRegionEdits::fittedRange({found->start, found->end}, {media->start, media->end});
    }
    endBlurAdjustment();
    editor.showInspectorSection(InspectorSection::blur);
    found = find(id);
    if (!found)
        return;
    VideoBlurRegion region = *found;
    if (fitted) {
        region.start = fitted->start;
        region.end = fitted->end;
        // The fade start was set within the old range, so it goes when that range is replaced.
        region.fadeStart.reset();
    }
    region.targetMediaID = mediaID;
    // A track describes the picture it was measured on, so it is reset for every change of target,
    // the return to the main video included.
    BlurRegionEdits::resetTracking(region);
    if (!commit(region))
        return;
    clearNotices();
    isEditingBlur = BlurRegionEdits::editsOnCanvas(region);
    editor.transport().pauseTransport(false);
    showRegion(region);
}

// Three cases, in this order: a region whose track no longer holds loses it and takes the box as
// it is; a region with samples or manual keys gets a correction at one time; a region with neither
// has its static box replaced.
void VideoBlurEditing::setBlurBox(const QUuid& id, const SubjectBox& box) {
    const VideoBlurRegion* found = find(id);
    if (!found || found->usesFullFrame)
        return;
    VideoBlurRegion region = *found;
    // The status holds the valid-track test of every region as the canvas and media are now.
    if (!state.status.validProjectionIDs.contains(id)) {
        BlurRegionEdits::resetTracking(region);
        region.box = box;
        if (commit(region))
            blurTrackingNotice = boxResetNotice;
        return;
    }
    if ((region.samples && !region.samples->empty()) || !region.manualKeys.empty()) {
        // Every change of one drag keys the time its gesture began at.
        const bool inGesture = isAdjustingBlur && state.manualGestureRegionID == id &&
                               state.manualGestureTime.has_value();
        const double at = inGesture ? *state.manualGestureTime : blurManualTime(region);
        const double tolerance = BlurRegionEdits::keyingTolerance(model().frameDuration());
        if (commit(region.correcting(box, at, tolerance)))
            clearNotices();
        return;
    }
    // Without this return the same box would still clear the masks below, and commit() would take
    // that as a change.
    if (box == region.box)
        return;
    if (region.trackingProjection) {
        // A static box is stored in the canvas it was measured in.
        const std::optional<QRectF> anchored = region.trackingProjection->inverse().box(
            QRectF(box.x, box.y, box.width, box.height), blurManualTime(region));
        // A box that cannot be mapped back leaves the region as it was.
        if (!anchored)
            return;
        region.box = SubjectBox::fromRect(*anchored);
    } else {
        region.box = box;
    }
    // The masks were computed for the old box.
    region.clearMaskAnalysis();
    if (commit(region))
        clearNotices();
}

void VideoBlurEditing::addBlurManualKey(const QUuid& id) {
    EditorViewModel& editor = model();
    const VideoBlurRegion* found = editor.isBusy() ? nullptr : find(id);
    if (!found || found->usesFullFrame)
        return;
    const VideoBlurRegion region = *found;
    const double at = blurManualTime(region);
    // The key takes the box that boxAt() gives for that time, so it pins the present path at this
    // point and the user can then adjust it.
    const VideoBlurRegion keyed = region.correcting(
        region.boxAt(at, false), at, BlurRegionEdits::keyingTolerance(editor.frameDuration()));
    editor.showInspectorSection(InspectorSection::blur);
    isEditingBlur = !region.targetMediaID;
    setSelectedBlurRegionID(id);
    // The result is not tested: the region is selected and the playhead goes to the key time even
    // if the change was refused.
    commit(keyed);
    editor.transport().pauseTransport(false);
    editor.transport().scrub(editor.objectPreviewSourceTime(objectID(region), at));
}

void VideoBlurEditing::selectBlurManualKey(const QUuid& id, const QUuid& keyID) {
    EditorViewModel& editor = model();
    const VideoBlurRegion* found = editor.isBusy() ? nullptr : find(id);
    if (!found)
        return;
    const auto key = std::find_if(found->manualKeys.begin(), found->manualKeys.end(),
                                  [&](const BlurManualKey& k) { return k.id == keyID; });
    if (key == found->manualKeys.end())
        return;
    // The region and the key's time are copied now, since closing the gesture may replace the list
    // that both the pointer and the iterator aim into.
    const VideoBlurRegion region = *found;
    const double at = key->time;
    endBlurAdjustment();
    editor.showInspectorSection(InspectorSection::blur);
    isEditingBlur = BlurRegionEdits::editsOnCanvas(region);
    setSelectedBlurRegionID(id);
    editor.transport().pauseTransport(false);
    editor.transport().scrub(editor.objectPreviewSourceTime(objectID(region), at));
}

void VideoBlurEditing::removeBlurManualKey(const QUuid& id, const QUuid& keyID) {
    const VideoBlurRegion* found = model().isBusy() ? nullptr : find(id);
    if (!found)
        return;
    VideoBlurRegion region = *found;
    // The keys are erased from the local copy, so a key id that is not there leaves the stored
    // region and its masks alone.
    if (std::erase_if(region.manualKeys.mutate(),
                      [&](const BlurManualKey& key) { return key.id == keyID; }) == 0)
        return;
    // The masks were computed along a path that the removed key helped to shape.
    region.clearMaskAnalysis();
    if (commit(region))
        clearNotices();
}

void VideoBlurEditing::clearBlurManualKeys(const QUuid& id) {
    const VideoBlurRegion* found = model().isBusy() ? nullptr : find(id);
    // With no keys to clear the method stops here; going on would drop the masks for nothing.
    if (!found || found->manualKeys.empty())
        return;
    VideoBlurRegion region = *found;
    region.manualKeys = {};
    region.clearMaskAnalysis();
    if (commit(region))
        clearNotices();
}

} // namespace morvane
