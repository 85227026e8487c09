/*
 * Connects the texts of the live selection to the editor and keeps track of which tracks may still
 * be used. The constructor registers callbacks through which the editor reports changed texts,
 * canvas inputs, fragments and projects. A changed canvas yields a new signature, from which the
 * ids of the valid texts are measured; the preview and the selection's export check then read
 * those ids. Stored fragments are judged from their own records instead, and their verdicts are
 * kept until the fragment list or a canvas input changes.
 */
#include "text/editing/VideoTextEditing.h"

#include "document/ClipSegment.h"
#include "document/FeatureTable.h"
#include "editor/EditorActivity.h"
#include "editor/EditorContext.h"
#include "editor/EditorTrackingCanvas.h"
#include "editor/EditorViewModel.h"
#include "export/editing/ExportEditing.h"
#include "reframe/VerticalReframe.h"
#include "text/LegacyTrackingMigration.h"
#include "text/LegacyVideoTextContext.h"
#include "text/VideoTextTrackingStatus.h"
#include "timeline/editing/BaseTrackEditing.h"
#include "tracking/TrackingCanvasContext.h"
#include "tracking/render/BlurObjectTracker.h"

#include <algorithm>
#include <utility>

namespace morvane {

namespace {

using SelectionKind = TimelineSelection::Kind;

// The table line of the texts: it fetches their list from the selection, and its key tells a
// change of texts from a change of another feature.
const auto& texts() {
    return FeatureTable::entry<VideoTextOverlay>();
}

} // namespace

// The callbacks registered here capture this component, so it has to live as long as the editor
// may call them. The activity entries read the flags when asked and keep no copy of their own.
VideoTextEditing::VideoTextEditing(EditorContext& editorContext, ExportEditing& exporting)
    : isEditingVideoText(&editorContext.notifications, Topic::selection, false),
      isAdjustingVideoText(&editorContext.notifications, Topic::selection, false),
      isTrackingVideoText(&editorContext.notifications, Topic::jobs, false),
      isPreparingVideoTextTracking(&editorContext.notifications, Topic::jobs, false),
      videoTextTrackingNotice(&editorContext.notifications, Topic::jobs),
      videoTextTrackingSetup(&editorContext.notifications, Topic::jobs),
      videoTextTracker(std::make_shared<BlurObjectTracker>()), context(editorContext) {
    using Kind = EditorActivity::Kind;
    context.activity.add(Kind::job, trackingJob, [this] { return isTrackingVideoText.get(); });
    context.activity.add(Kind::job, preparingJob,
                         [this] { return isPreparingVideoTextTracking.get(); });
    // The tracking sheet is modal: nothing else changes the texts while it is open.
    context.activity.add(Kind::modal, setupModal,
                         [this] { return videoTextTrackingSetup->has_value(); });
    context.activity.add(Kind::gesture, adjustingGesture,
                         [this] { return isAdjustingVideoText.get(); },
                         {.blocksUpdate = true, .unsettlesPreview = true});
    // Whole-document commands end a gesture first; selecting an item of another kind also ends
    // editing.
    context.activity.addAdjustmentEnd([this] { endVideoTextAdjustment(); });
    context.activity.setSelectionEnd(SelectionKind::text, [this] { finishVideoTextEditing(); });
    context.commands.insertions[EditorInsertionAction::text] = [this](double time) {
        addVideoText(time);
    };

    EditorViewModel& editor = model();
    editor.selectionValueStored.add([this](std::string_view key, const EffectRecords&) {
        // This runs for whichever feature was stored, and only a change of the texts concerns this
        // component.
        if (key != texts().key)
            return;
        model().invalidateForegroundCache();
        refreshVideoTextStatus();
        model().markDirty();
    });
    // Every input of the canvas runs the core's slot: the main track, the 9:16 plan, the zooms.
    editor.refreshVideoTextTrackingContext.add([this] {
        refreshVideoTextTrackingContext();
        // Marked stale separately because fragments carry their own plans and zooms: their
        // verdicts can change while the selection's signature stays the same.
        refreshVideoTextSegmentStatus();
    });
    editor.sourceIdentityRefreshed.add([this] {
        refreshVideoTextTrackingContext();
        refreshVideoTextSegmentStatus();
    });
    // Selecting a fragment changes the live selection but not the stored fragments, so their
    // verdicts are left alone.
    editor.fragmentSelected.add([this] { refreshVideoTextTrackingContext(); });
    editor.savedFragmentMediaChanged.add([this] { refreshVideoTextSegmentStatus(); });
    editor.projectRead.add([this] { migrateLegacyTracking(); });
    editor.baseTrack().setRemoval(SelectionKind::text, [this](const QUuid& id) {
        removeVideoText(id);
        return true;
    });

    exporting.addReadinessProvider({
        .order = ExportReadinessOrder::text,
        .selectionIssue = [this] { return videoTextExportIssue(); },
        .fragmentIssue = [this](const ClipSegment& segment) -> std::optional<QString> {
            if (segment.audioOnly)
                return std::nullopt;
            const std::map<QUuid, bool>& status = videoTextSegmentStatus();
            const auto verdict = status.find(segment.id);
            // A fragment whose id is not in the measured list is judged directly from its own
            // records.
            const bool ready =
                verdict != status.end() ? verdict->second : videoTextClipReady(segment);
            return ready ? std::nullopt : std::optional(staleTrackingIssue);
        },
        .button = QStringLiteral("Перейти к тексту"),
        .page = InspectorSection::text,
    });
}

EditorViewModel& VideoTextEditing::model() const {
    return context.document;
}

// ---------------------------------------------------------------------------------------------
// Texts and their status

const CowVector<VideoTextOverlay>& VideoTextEditing::selectionVideoTexts() const {
    return model().selectionValue(texts());
}

std::optional<QUuid> VideoTextEditing::selectedVideoTextID() const {
    return model().selectedTimelineID(SelectionKind::text);
}

void VideoTextEditing::setSelectedVideoTextID(std::optional<QUuid> id) {
    model().setSelectedTimelineID(std::move(id), SelectionKind::text);
}

std::optional<VideoTextOverlay> VideoTextEditing::selectedVideoText() const {
    const std::optional<QUuid> id = selectedVideoTextID();
    const VideoTextOverlay* found = id ? find(*id) : nullptr;
    return found ? std::optional(*found) : std::nullopt;
}

// The pointer leads into the stored list and must not be kept across a change of the texts;
// selectedVideoText hands out a copy instead.
const VideoTextOverlay* VideoTextEditing::find(const QUuid& id) const {
    const CowVector<VideoTextOverlay>& list = selectionVideoTexts();
    const auto found = std::find_if(list.begin(), list.end(),
                                    [&](const VideoTextOverlay& text) { return text.id == id; });
    return found == list.end() ? nullptr : &*found;
}

CowVector<VideoTextOverlay> VideoTextEditing::previewVideoTexts() const {
    const CowVector<VideoTextOverlay>& list = selectionVideoTexts();
    // A text needs no rework when it has no foreground and is either untracked or has a valid
    // track. If that holds for the whole list, the stored list itself is returned and no new one
    // is built.
    const auto drawnAsStored = [&](const VideoTextOverlay& text) {
        return !text.foreground && (!text.trackingBox || state.validIDs.contains(text.id));
    };
    if (std::all_of(list.begin(), list.end(), drawnAsStored))
        return list;
    std::vector<VideoTextOverlay> shown;
    shown.reserve(list.size());
    // Each text is taken by value, so dropping its track here changes what is drawn and leaves the
    // document as it is.
    for (VideoTextOverlay text : list) {
        if (text.trackingBox && !state.validIDs.contains(text.id)) {
            // A base centre may lie outside the canvas: 1.2 is drawn at 1.0 and -0.1 at 0.0.
            text.centerX = std::clamp(text.centerX, 0.0, 1.0);
            text.centerY = std::clamp(text.centerY, 0.0, 1.0);
            // All parts of the track go together. With the box gone the text counts as untracked,
            // and no leftover key, repair or projection can still steer it.
            text.trackingBox.reset();
            text.trackingSamples.reset();
            text.trackingContextSignature.reset();
            text.trackingKeys = {};
            text.trackingRepairs.clear();
            text.trackingProjection.reset();
        }
        // Once one text needs rework, the hook sees every text of the list, also those without a
        // foreground.
        if (previewForeground)
            text = previewForeground(std::move(text));
        else
            text.foreground.reset();
        shown.push_back(std::move(text));
    }
    return CowVector<VideoTextOverlay>(std::move(shown));
}

std::optional<TrackingCanvasState> VideoTextEditing::selectionCanvas() const {
    const EditorViewModel& editor = model();
    return trackingCanvasState(
        editor, editor.selectionValue(FeatureTable::entry<VerticalReframe>()),
        editor.selectionValue(FeatureTable::entry<VideoAutoZoom>()).vector());
}

// Uses the fragment's own plan and zooms, so a fragment can be judged while another one is
// selected.
std::optional<TrackingCanvasState>
VideoTextEditing::fragmentCanvas(const ClipSegment& segment) const {
    return trackingCanvasState(model(), segment.verticalReframe, segment.autoZooms.vector());
}

void VideoTextEditing::refreshVideoTextTrackingContext() {
    std::optional<TrackingCanvasState> canvas = selectionCanvas();
    // Without a canvas the signature is empty, which trackValid refuses for any tracked text.
    QString signature = canvas ? trackingContext(*canvas) : QString();
    if (signature == state.contextSignature)
        return;
    // The signature and the canvas are replaced together and before the status is measured,
    // because trackValid is given both and they must describe the same canvas.
    state.contextSignature = std::move(signature);
    state.canvas = std::move(canvas);
    refreshVideoTextStatus();
}

void VideoTextEditing::refreshVideoTextStatus() {
    const CowVector<VideoTextOverlay>& list = selectionVideoTexts();
    // Shared storage stands in for comparing the texts one by one. The playhead is not part of the
    // test, so moving it alone does not start a new measurement.
    if (state.measuredTexts && state.measuredTexts->sharesStorageWith(list) &&
        state.measuredSignature == state.contextSignature)
        return;
    const double playhead = model().currentTime;
    std::set<QUuid> valid;
    for (const VideoTextOverlay& text : list)
        if (VideoTextTrackingStatus::trackValid(text, state.canvas, state.contextSignature,
                                                playhead))
            valid.insert(text.id);
    // The ids are stored along with the list and signature they came from; updating one without
    // the others would make the early return above keep outdated ids.
    state.validIDs = std::move(valid);
    state.measuredTexts = list;
    state.measuredSignature = state.contextSignature;
}

// Fills the memo from a const method, on reading, so several changes in a row cost one
// measurement. The flag catches changed canvas inputs and the storage test a replaced fragment
// list; both must hold for the memo to be reused.
const std::map<QUuid, bool>& VideoTextEditing::videoTextSegmentStatus() const {
    const CowVector<ClipSegment>& list = model().segments.get();
    if (segmentMemo.fresh && segmentMemo.measured.sharesStorageWith(list))
        return segmentMemo.status;
    std::map<QUuid, bool> status;
    for (const ClipSegment& segment : list)
        status[segment.id] = videoTextClipReady(segment);
    segmentMemo.status = std::move(status);
    segmentMemo.measured = list;
    segmentMemo.fresh = true;
    return segmentMemo.status;
}

// ---------------------------------------------------------------------------------------------
// Export readiness

std::optional<QString> VideoTextEditing::videoTextExportIssue() const {
    const EditorViewModel& editor = model();
    if (editor.selectionAudioOnly)
        return std::nullopt;
    for (const VideoTextOverlay& text : selectionVideoTexts())
        if (text.trackingBox && text.intersects(editor.inPoint, editor.outPoint) &&
            (!state.validIDs.contains(text.id) ||
             !VideoTextTrackingStatus::samplesCover(text, editor.inPoint, editor.outPoint)))
            return staleTrackingIssue;
    return std::nullopt;
}

bool VideoTextEditing::videoTextClipReady(const ClipSegment& segment) const {
    const std::span<const VideoTextOverlay> list = segment.videoTexts.vector();
    // Without a tracked text acting in the fragment it is ready even when no canvas can be worked
    // out, and the canvas need not be computed.
    if (std::none_of(list.begin(), list.end(), [&](const VideoTextOverlay& text) {
            return text.trackingBox && text.intersects(segment.start, segment.end);
        }))
        return true;
    // If there is no canvas, the empty signature passed below makes each tracked text that counts
    // fail.
    const std::optional<TrackingCanvasState> canvas = fragmentCanvas(segment);
    return VideoTextTrackingStatus::tracksReady(list, segment.start, segment.end, canvas,
                                                canvas ? trackingContext(*canvas) : QString(),
                                                model().currentTime);
}

// ---------------------------------------------------------------------------------------------
// Older projects

void VideoTextEditing::migrateLegacyTracking() {
    EditorViewModel& editor = model();
    const std::optional<MediaInfo>& info = editor.mediaInfo.get();
    const double playhead = editor.currentTime;
    // Each step answers none when it upgraded nothing.
    const auto upgradeTexts =
        [&](const CowVector<VideoTextOverlay>& list, const std::optional<VerticalReframe>& plan,
            const CowVector<VideoAutoZoom>& zooms) -> std::optional<std::vector<VideoTextOverlay>> {
        // The media info is needed for the canvas as well as for the size and duration that go
        // into the digest below, so without it no text is upgraded.
        const std::optional<TrackingCanvasState> canvas =
            info ? trackingCanvasState(editor, plan, zooms.vector()) : std::nullopt;
        if (!canvas)
            return std::nullopt;
        // Rebuilds the older form of the canvas identity from the media's size and duration and
        // the canvas's plan and zooms; its digest is handed to the migration along with the
        // present canvas.
        const LegacyVideoTextContext legacy{info->width, info->height, info->duration, canvas->plan,
                                            canvas->autoZooms};
        return LegacyTrackingMigration::texts(list.vector(), *canvas, legacy.digest(), playhead);
    };
    const auto upgradeRegions = [&](const CowVector<VideoBlurRegion>& regions,
                                    const std::optional<VerticalReframe>& plan)
        -> std::optional<std::vector<VideoBlurRegion>> {
        // The canvas for blur regions is built with an empty list of zooms, unlike the one for
        // texts.
        const std::optional<TrackingCanvasState> canvas = trackingCanvasState(editor, plan, {});
        if (!canvas)
            return std::nullopt;
        return LegacyTrackingMigration::blurRegions(regions.vector(), *canvas, playhead);
    };
    // Upgrades one set of records; the keys of the features it changed.
    const auto upgrade = [&](EffectRecords& records) {
        std::vector<std::string_view> changed;
        if (auto upgraded =
                upgradeTexts(records.videoTexts, records.verticalReframe, records.autoZooms)) {
            records.videoTexts = CowVector<VideoTextOverlay>(std::move(*upgraded));
            changed.push_back(texts().key);
        }
        if (auto upgraded = upgradeRegions(records.blurRegions, records.verticalReframe)) {
            records.blurRegions = CowVector<VideoBlurRegion>(std::move(*upgraded));
            changed.push_back(FeatureTable::entry<VideoBlurRegion>().key);
        }
        return changed;
    };

    // Works on a copy, which is stored together with the changed keys so that the editor learns
    // which features were touched.
    EffectRecords selection = editor.selectionRecords.get();
    if (const std::vector<std::string_view> keys = upgrade(selection); !keys.empty())
        editor.storeSelectionRecords(std::move(selection), keys);
    std::vector<ClipSegment> fragments = editor.segments->vector();
    bool fragmentsChanged = false;
    for (ClipSegment& segment : fragments)
        fragmentsChanged = !upgrade(segment).empty() || fragmentsChanged;
    if (fragmentsChanged)
        editor.storeSegments(CowVector<ClipSegment>(std::move(fragments)));

    // Runs even when nothing was upgraded, since the project just read has brought in other texts
    // and fragments.
    editor.invalidateForegroundCache();
    refreshVideoTextTrackingContext();
    // Needed besides the context refresh, which returns early when the new project's canvas has
    // the same signature as the one before.
    refreshVideoTextStatus();
    refreshVideoTextSegmentStatus();
    editor.refreshBlurMaskStatus();
    editor.markDirty();
}

// ---------------------------------------------------------------------------------------------
// EditorComponent

void VideoTextEditing::clearDocument() {
    // Closing the video stops tracking and closes the sheet.
    cancelVideoTextTracking();
    // The flags are reset directly, without going through endVideoTextAdjustment or
    // finishVideoTextEditing.
    isAdjustingVideoText = false;
    isEditingVideoText = false;
    isTrackingVideoText = false;
    isPreparingVideoTextTracking = false;
    videoTextTrackingNotice = std::nullopt;
    // Also forgets which list the valid ids were measured from, so the next status refresh cannot
    // take its early return.
    state = {};
    refreshVideoTextSegmentStatus();
}

void VideoTextEditing::loadSelection(const EffectRecords&) {
    // A stored state or another fragment replaces the texts: no gesture goes on over them.
    if (isAdjustingVideoText)
        isAdjustingVideoText = false;
}

// Returns the rules that do not hold, in words; an empty list means that all three do.
QStringList VideoTextEditing::checkInvariants() const {
    QStringList broken;
    if (!VideoTextOverlay::valid(selectionVideoTexts().vector()))
        broken << QStringLiteral("the texts form a valid list");
    if (isAdjustingVideoText && !isEditingVideoText)
        broken << QStringLiteral("a text gesture goes on only while a text is edited");
    // The sheet and its request are kept in two places and must be set and cleared together: a
    // sheet alone would have nothing to apply, and a request alone would linger unseen.
    if (videoTextTrackingSetup->has_value() != tracking.pending.has_value())
        broken << QStringLiteral("the tracking sheet is open exactly while its request is kept");
    return broken;
}

void VideoTextEditing::showVideoTextTrackingNotice(std::optional<QString> text) {
    videoTextTrackingNotice = std::move(text);
}

} // namespace morvane
