/*
 * Connects blur editing to the editor and keeps a measured status of the selection's regions. The
 * constructor registers activities, commands, hooks and an export check, while the regions
 * themselves are read from the model's live selection on each use. Refreshing the status compares
 * the canvas and inserted media with the last measurement and stores the outcome; the preview, the
 * mask queries and the export check read that stored outcome without measuring. They are therefore
 * only as current as the last refresh, which has to follow a change of regions, canvas, media or
 * source identity. Analysis inputs are built on demand and can be rebuilt later to see whether a
 * result still applies.
 */
#include "blur/editing/VideoBlurEditing.h"

#include "blur/BlurMediaTarget.h"
#include "document/FeatureTable.h"
#include "editor/EditorActivity.h"
#include "editor/EditorTrackingCanvas.h"
#include "editor/EditorViewModel.h"
#include "export/editing/ExportEditing.h"
#include "platform/JobRegistry.h"
#include "reframe/VerticalReframe.h"
#include "reframe/editing/VerticalReframeEditing.h"
#include "timeline/ClockIdentity.h"
#include "timeline/editing/BaseTrackEditing.h"
#include "tools/SourceIdentity.h"

#include <algorithm>
#include <utility>

namespace morvane {

namespace {

using SelectionKind = TimelineSelection::Kind;

} // namespace

// The published members are built from the context parameter, because the context member is
// declared after them and is not yet bound. The callbacks registered below capture this object, so
// it must stay at its address for as long as they can be called.
VideoBlurEditing::VideoBlurEditing(EditorContext& context, VerticalReframeEditing& vertical,
                                   ExportEditing& exporting, BlurAnalysisServices services)
    : services(std::move(services)),
      isAnalyzingBlurMask(&context.notifications, Topic::jobs, false),
      blurMaskNotice(&context.notifications, Topic::jobs),
      isEditingBlur(&context.notifications, Topic::selection, false),
      isAdjustingBlur(&context.notifications, Topic::selection, false),
      isTrackingBlur(&context.notifications, Topic::jobs, false),
      blurTrackingNotice(&context.notifications, Topic::jobs),
      blurObjectSelectionSetup(&context.notifications, Topic::jobs), context(context),
      vertical(vertical) {
    using Kind = EditorActivity::Kind;
    // The activities are given as predicates over the published flags, so there is no second busy
    // state to keep in step with them.
    context.activity.add(Kind::job, trackingJobSlot, [this] { return isTrackingBlur.get(); });
    context.activity.add(Kind::job, maskJobSlot, [this] { return isAnalyzingBlurMask.get(); });
    context.activity.add(Kind::modal, selectionModal,
                         [this] { return blurObjectSelectionSetup->has_value(); });
    context.activity.add(Kind::gesture, adjustingGesture, [this] { return isAdjustingBlur.get(); },
                         {.blocksUpdate = true, .unsettlesPreview = true});
    // Whole-document commands, playback and the audio-only switch end a gesture first; so does
    // selecting an item of another kind, which also ends editing on the preview.
    context.activity.addAdjustmentEnd([this] { endBlurAdjustment(); });
    context.activity.setSelectionEnd(SelectionKind::blur, [this] { finishBlurEditing(); });
    context.commands.add({finishCommand,
                          QStringLiteral("Завершить размещение области"),
                          {},
                          [this] { return isEditingBlur.get(); },
                          [this] { finishBlurEditing(); }});
    // The inspector's buttons; each command refuses on its own when it cannot run.
    const auto selectedIdle = [this] { return !model().isBusy() && selectedBlurRegion(); };
    context.commands.add(
        {trackCommand, QStringLiteral("Отследить движение области"), {}, selectedIdle, [this] {
             trackSelectedBlurRegion();
         }});
    context.commands.add(
        {maskCommand, QStringLiteral("Маска в выбранной области"), {}, selectedIdle, [this] {
             analyzeSelectedBlurMask();
         }});

    // Every way the status can go stale runs the model's slot, so that it is measured once per
    // change whoever made it.
    EditorViewModel& editor = model();
    editor.refreshBlurMaskStatus.add([this] { refreshBlurMaskStatus(); });
    // A store of the media list runs it from the media list's own reaction.
    editor.selectionValueStored.add([this](std::string_view key, const EffectRecords&) {
        // The hook reports stores of other tables too; only the blur regions' own key matters
        // here.
        if (key == FeatureTable::entry<VideoBlurRegion>().key)
            model().refreshBlurMaskStatus();
    });
    editor.sourceIdentityRefreshed.add([this] { model().refreshBlurMaskStatus(); });
    // Another section of the inspector ends blur editing; the blur section ends the other
    // features' editing (auto zoom placing among them) in their own hooks.
    editor.inspectorSectionChanged.add([this] {
        if (model().activeInspectorKey != InspectorSection::blur)
            finishBlurEditing();
    });
    editor.baseTrack().setRemoval(SelectionKind::blur, [this](const QUuid& id) {
        // An open gesture is closed before the list changes, so the removal does not become part
        // of it.
        endBlurAdjustment();
        removeBlurRegion(id);
        return true;
    });

    // Only the live selection is checked by this provider; it has no check for other fragments.
    exporting.addReadinessProvider({
        .order = ExportReadinessOrder::blurMask,
        .selectionIssue = [this] { return blurMaskExportIssue(); },
        .fragmentIssue = nullptr,
        .button = QStringLiteral("Перейти к размытию"),
        .page = InspectorSection::blur,
    });
}

// ---------------------------------------------------------------------------------------------
// Regions and their status

const CowVector<VideoBlurRegion>& VideoBlurEditing::selectionBlurRegions() const {
    return model().selectionValue(FeatureTable::entry<VideoBlurRegion>());
}

const CowVector<VideoMediaOverlay>& VideoBlurEditing::selectionVideoMedia() const {
    return model().selectionValue(FeatureTable::entry<VideoMediaOverlay>());
}

std::optional<QUuid> VideoBlurEditing::selectedBlurRegionID() const {
    return model().selectedTimelineID(SelectionKind::blur);
}

void VideoBlurEditing::setSelectedBlurRegionID(std::optional<QUuid> id) {
    model().setSelectedTimelineID(std::move(id), SelectionKind::blur);
}

std::optional<VideoBlurRegion> VideoBlurEditing::selectedBlurRegion() const {
    const std::optional<QUuid> id = selectedBlurRegionID();
    if (!id)
        return std::nullopt;
    const CowVector<VideoBlurRegion>& regions = selectionBlurRegions();
    const auto found =
        std::find_if(regions.begin(), regions.end(),
                     [&](const VideoBlurRegion& region) { return region.id == *id; });
    // Returns a copy, so the caller's region stays as it was read even if the list is stored
    // again.
    return found == regions.end() ? std::nullopt : std::optional(*found);
}

bool VideoBlurEditing::selectedBlurMaskReady() const {
    const std::optional<VideoBlurRegion> region = selectedBlurRegion();
    // Looks in the stored status and measures nothing; without a selected region the answer is
    // false.
    return region && state.status.maskReadyIDs.contains(region->id);
}

bool VideoBlurEditing::selectedBlurMaskNeedsReview() const {
    const std::optional<VideoBlurRegion> region = selectedBlurRegion();
    return region && state.status.maskReviewIDs.contains(region->id);
}

CowVector<VideoBlurRegion> VideoBlurEditing::previewBlurRegions() const {
    const CowVector<VideoBlurRegion>& regions = selectionBlurRegions();
    const std::set<QUuid>& valid = state.status.validProjectionIDs;
    // When every track fits, the list is handed back as it is and no new one is built. An empty
    // list takes this path too.
    if (std::all_of(regions.begin(), regions.end(),
                    [&](const VideoBlurRegion& region) { return valid.contains(region.id); }))
        return regions;
    std::vector<VideoBlurRegion> shown;
    shown.reserve(regions.size());
    // One output per input keeps positions aligned with the selection's list, so a region with a
    // stale track is replaced, not left out.
    for (const VideoBlurRegion& region : regions)
        shown.push_back(valid.contains(region.id) ? region : BlurMaskStatus::staticBox(region));
    return CowVector<VideoBlurRegion>(std::move(shown));
}

std::optional<TrackingCanvasState> VideoBlurEditing::blurCanvasState() const {
    // The empty last argument stands for the zooms: they take no part in the canvas, so changing
    // them does not make a track stale.
    return trackingCanvasState(model(),
                               model().selectionValue(FeatureTable::entry<VerticalReframe>()), {});
}

// Measures the status again, reusing the previous one when possible. The canvas and the media
// affect regions beyond the edited one, so a change in either forces a full measurement. If both
// are unchanged, the old and new lists are compared instead: after editing one region of ten, the
// other nine can keep their results.
void VideoBlurEditing::refreshBlurMaskStatus() {
    const CowVector<VideoBlurRegion>& regions = selectionBlurRegions();
    std::optional<TrackingCanvasState> canvas = blurCanvasState();
    const CowVector<VideoMediaOverlay>& media = selectionVideoMedia();
    MeasuredStatus& last = state.measured;
    if (last.canvas == canvas && last.media == media)
        state.status = BlurMaskStatus::remeasure(std::move(state.status), last.regions.vector(),
                                                 regions.vector(), canvas, media.vector(),
                                                 BlurMaskStatus::currentAnchor);
    else
        state.status = BlurMaskStatus::measure(regions.vector(), canvas, media.vector(),
                                               BlurMaskStatus::currentAnchor);
    // Must come last: the partial measurement above reads the old region list from here, and both
    // branches still need the canvas that is moved away now.
    last = {regions, std::move(canvas), media};
}

// ---------------------------------------------------------------------------------------------
// What a region is measured on

std::optional<BlurAnalysisInput>
VideoBlurEditing::blurAnalysisInput(const VideoBlurRegion& region) const {
    // A region without a target is on the main video: its canvas comes from the current main track
    // and plan, and the input carries no anchor. That missing anchor is what later tells the two
    // kinds of input apart.
    if (!region.targetMediaID) {
        std::optional<QString> url = vertical.trackingVideoURL();
        if (!url)
            return std::nullopt;
        std::optional<TrackingCanvasState> canvas = blurCanvasState();
        if (!canvas)
            return std::nullopt;
        return BlurAnalysisInput{std::move(*url), std::move(*canvas),
                                 model().selectionValue(FeatureTable::entry<VerticalReframe>()),
                                 std::nullopt};
    }
    const VideoMediaOverlay* target =
        BlurMediaTarget::targetVideo(region, selectionVideoMedia().vector());
    if (!target)
        return std::nullopt;
    // Identified afresh on each call, so an input built later for the same region can be compared
    // with this one.
    const std::optional<VideoBlurMediaAnchor> anchor = BlurMaskStatus::currentAnchor(*target);
    if (!anchor)
        return std::nullopt;
    // An inserted video is measured in its own frame: its own size, and a clock made from its
    // duration with no main track. The plan stays empty because its frames are not laid out again.
    TrackingCanvasState canvas;
    canvas.sourceIdentity = anchor->sourceIdentity;
    canvas.clockIdentity =
        TrackingReprojection::clockIdentity(std::nullopt, target->sourceDuration);
    canvas.sourceWidth = target->sourceWidth;
    canvas.sourceHeight = target->sourceHeight;
    return BlurAnalysisInput{target->sourcePath, std::move(canvas), std::nullopt, anchor};
}

bool VideoBlurEditing::stillUsesBlurInput(const BlurAnalysisInput& input,
                                          const VideoBlurRegion& region) const {
    // Rebuilds the input and compares all of it, so a changed path, canvas, plan or anchor counts
    // as stale. If no input can be built now, the comparison fails as well.
    if (blurAnalysisInput(region) != input)
        return false;
    // For an inserted video the rebuilt anchor has just identified the file, so equality is
    // enough.
    if (input.anchor)
        return true;
    const std::optional<QString>& source = model().sourceURL.get();
    if (!source)
        return false;
    // The comparison above covers the main video as the model knows it; this asks whether the file
    // itself still has the captured identity.
    return TrackingReprojection::hasSourceIdentity(*source, input.canvas.sourceIdentity);
}

std::optional<BaseTimelineRange>
VideoBlurEditing::blurAnalysisRange(const VideoBlurRegion& region) const {
    return BlurMediaTarget::analysisRange(region, selectionVideoMedia().vector());
}

// ---------------------------------------------------------------------------------------------
// Export readiness

std::optional<QString> VideoBlurEditing::blurMaskExportIssue() const {
    const EditorViewModel& editor = model();
    // Audio-only export has no picture to blur, so no region can hold it up.
    if (editor.selectionAudioOnly)
        return std::nullopt;
    struct Acting {
        const VideoBlurRegion* region;
        BaseTimelineRange range;
    };
    // Holds pointers into the selection's list, valid only because nothing stores the regions
    // during this call. Regions that do not act between IN and OUT are left out and cannot stop
    // the export.
    std::vector<Acting> acting;
    for (const VideoBlurRegion& region : selectionBlurRegions())
        if (const auto range = BlurMediaTarget::activeRange(region, editor.inPoint, editor.outPoint,
                                                            selectionVideoMedia().vector()))
            acting.push_back({&region, *range});
    // A separate pass gives this issue priority over list order: if the first region lacks a mask
    // and the second has an unconfirmed track, the track is reported.
    for (const Acting& item : acting)
        if (!state.status.validProjectionIDs.contains(item.region->id))
            return unconfirmedIssue;
    // A rectangle needs no mask. Other modes pass if the whole mask is ready, or if masks cover
    // just the acting part: for a region acting over 3 to 5 s, coverage is asked for that span,
    // not for the region's full length.
    for (const Acting& item : acting)
        if (item.region->mode != VideoBlurMode::rectangle &&
            !state.status.maskReadyIDs.contains(item.region->id) &&
            !item.region->hasMaskCoverage(item.range.start, item.range.end))
            return missingMaskIssue;
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Jobs

void VideoBlurEditing::cancelBlurTracking() {
    // The new id comes before the cancellation, so a result or progress report already on its way
    // no longer matches the current job. The flag and notice are cleared at once, without waiting
    // for the worker to stop.
    state.trackingJob = QUuid::createUuid();
    context.jobs.cancel(trackingJobSlot);
    isTrackingBlur = false;
    blurTrackingNotice = std::nullopt;
}

void VideoBlurEditing::cancelBlurMaskAnalysis() {
    // Works like the tracking cancellation, but the job that opens the one-frame editor shares
    // this slot, so that editor is closed here too. Otherwise its modal activity would keep the
    // editor busy.
    state.maskJob = QUuid::createUuid();
    context.jobs.cancel(maskJobSlot);
    isAnalyzingBlurMask = false;
    blurMaskNotice = std::nullopt;
    if (blurObjectSelectionSetup->has_value())
        blurObjectSelectionSetup = std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// EditorComponent

void VideoBlurEditing::clearGesture() {
    // Abandons the gesture without the sync that a normal end may make. The flag and the baseline
    // are dropped together, since the invariant check requires one exactly when the other exists.
    if (isAdjustingBlur)
        isAdjustingBlur = false;
    state.gestureBaseline.reset();
    state.manualGestureTime.reset();
    state.manualGestureRegionID.reset();
}

void VideoBlurEditing::clearDocument() {
    // Both jobs are cancelled before the editing state is dropped, so neither can deliver a result
    // into the next document.
    cancelBlurTracking();
    cancelBlurMaskAnalysis();
    isEditingBlur = false;
    clearGesture();
}

void VideoBlurEditing::loadSelection(const EffectRecords&) {
    // Another fragment, a stored state or a new document: no box is edited and no gesture goes on
    // over regions that are replaced.
    if (isEditingBlur)
        isEditingBlur = false;
    // Running jobs are not cancelled here, unlike when the document is cleared.
    clearGesture();
}

void VideoBlurEditing::resetSelection() {
    // Clears the tracking line only; the mask notice is left as it is.
    if (blurTrackingNotice->has_value())
        blurTrackingNotice = std::nullopt;
}

QStringList VideoBlurEditing::checkInvariants() const {
    QStringList broken;
    const CowVector<VideoBlurRegion>& regions = selectionBlurRegions();
    // The list is checked as a whole, not region by region.
    if (!VideoBlurRegion::valid(regions.vector()))
        broken << QStringLiteral("the blur regions form a valid list");
    // The flag and the baseline are separate values set in separate steps, so this catches a path
    // that changes one and forgets the other.
    if (isAdjustingBlur != state.gestureBaseline.has_value())
        broken << QStringLiteral("an open blur gesture has its baseline, and only then");
    return broken;
}

void VideoBlurEditing::showBlurTrackingNotice(std::optional<QString> text) {
    blurTrackingNotice = std::move(text);
}

} // namespace morvane
