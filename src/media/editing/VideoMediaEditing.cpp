/*
 * Handles the media overlays of the selection: adding, selecting, changing, cropping, zooming and
 * removing them. A change to an existing overlay is made on a copy and passes through
 * updateVideoMedia, which checks it, records the undo step and stores the new list; the store then
 * triggers mediaStored. Files and pasted pictures are probed on a worker, and the result is
 * inserted directly or, for a long video, waits in an import session. Import, sheets and gestures
 * are observable states registered as editor activities, so several methods clear their own state
 * before they commit. Worker results are checked against cancellation before they touch the
 * editor.
 */
#include "media/editing/VideoMediaEditing.h"

#include "audio/editing/VideoAudioEditing.h"
#include "blur/editing/VideoBlurEditing.h"
#include "document/FeatureTable.h"
#include "editor/EditorCommandRegistry.h"
#include "editor/EditorContext.h"
#include "editor/EditorDialogs.h"
#include "editor/EditorInsertionAction.h"
#include "editor/EditorViewModel.h"
#include "media/VideoMediaComposition.h"
#include "media/VideoMediaGeometry.h"
#include "media/VideoMediaOverlayCheck.h"
#include "media/VideoMediaPictureLoader.h"
#include "media/editing/VideoMediaEdits.h"
#include "platform/CancelledError.h"
#include "platform/ErrorDescription.h"
#include "platform/JobRegistry.h"
#include "platform/WorkerTask.h"
#include "platform/av/ImageGenerator.h"
#include "platform/av/VideoMediaSourceFrame.h"
#include "reframe/VerticalReframe.h"
#include "reframe/editing/SmartPanelCropEditing.h"
#include "reframe/editing/VerticalReframeEditing.h"
#include "timeline/editing/BaseTrackEditing.h"
#include "zoom/editing/VideoAutoZoomEditing.h"

#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>
#include <vector>

namespace morvane {

namespace {

using Kind = TimelineSelection::Kind;

// An overlay may end this far past the timeline.
constexpr double endTolerance = 0.001;
// The band a block overlay takes when it becomes one: the bottom 30 % of the canvas.
constexpr SubjectBox blockBand{0, 0.7, 1, 0.3};

// The one table entry through which overlays are read and stored; its key also tells the store
// notification in the constructor which value changed.
const auto& media() {
    return FeatureTable::entry<VideoMediaOverlay>();
}

} // namespace

// Besides setting up the observable states, the constructor hooks this object into the activity
// list, the store and inspector signals, the track removal, the zoom placement and the insert
// commands. These callbacks capture `this`, so the object must outlive any call to them.
VideoMediaEditing::VideoMediaEditing(EditorContext& editorContext, VerticalReframeEditing& vertical,
                                     VideoAutoZoomEditing& zooms, VideoBlurEditing& blur,
                                     VideoAudioEditing& audio)
    : isImportingVideoMedia(&editorContext.notifications, Topic::jobs, false),
      videoMediaImportSession(&editorContext.notifications, Topic::jobs),
      videoMediaCropSession(&editorContext.notifications, Topic::jobs),
      mediaZoomChoice(&editorContext.notifications, Topic::selection),
      isEditingVideoMedia(&editorContext.notifications, Topic::selection, false),
      isAdjustingVideoMedia(&editorContext.notifications, Topic::selection, false),
      context(editorContext), vertical(vertical), zooms(zooms), blur(blur), audio(audio) {
    using Activity = EditorActivity::Kind;
    // The import flag counts as a running job, the two sheets as modal and the adjustment as a
    // gesture. Code below that ends one of these states and then commits relies on that order.
    context.activity.add(Activity::job, QStringLiteral("isImportingVideoMedia"),
                         [this] { return isImportingVideoMedia.get(); });
    context.activity.add(Activity::modal, QStringLiteral("videoMediaImportSession"),
                         [this] { return videoMediaImportSession->has_value(); });
    context.activity.add(Activity::modal, QStringLiteral("videoMediaCropSession"),
                         [this] { return videoMediaCropSession->has_value(); });
    context.activity.add(Activity::gesture, adjustingGesture,
                         [this] { return isAdjustingVideoMedia.get(); }, {.blocksUpdate = true});
    // Whole-document commands end a gesture first; selecting an item of another kind also ends
    // editing on the preview.
    context.activity.addAdjustmentEnd([this] { endVideoMediaAdjustment(); });
    context.activity.setSelectionEnd(Kind::media, [this] { finishVideoMediaEditing(); });

    EditorViewModel& editor = model();
    // Runs on stores of any selection value, hence the key test. Because the reaction hangs on the
    // store, the methods below need not call mediaStored themselves.
    editor.selectionValueStored.add([this](std::string_view key, const EffectRecords&) {
        if (key == media().key)
            mediaStored();
    });
    editor.inspectorSectionChanged.add([this] {
        if (model().activeInspectorKey != InspectorSection::media)
            finishVideoMediaEditing();
    });
    // The track uses the returned bool to learn whether the overlay was taken care of;
    // removeSelected refuses unknown ids and webcam pieces it has no remover for.
    editor.baseTrack().setRemoval(Kind::media,
                                  [this](const QUuid& id) { return removeSelected(id); });
    // A click that places an auto zoom on an overlay asks what to zoom first.
    zooms.offerMediaZoom = [this](double x, double y) {
        // False tells the zoom editor that no overlay was hit. On a hit the choice is published
        // and true returned; applyMediaZoomChoice then finishes the placement with the user's
        // answer.
        std::optional<MediaZoomChoice> choice = mediaZoomHit(x, y);
        if (!choice)
            return false;
        mediaZoomChoice = std::move(choice);
        return true;
    };
    context.commands.insertions[EditorInsertionAction::mediaFile] = [this](double time) {
        importVideoMedia(time);
    };
    context.commands.insertions[EditorInsertionAction::mediaClipboard] = [this](double time) {
        pasteVideoMedia(time);
    };
}

EditorViewModel& VideoMediaEditing::model() const {
    return context.document;
}

// ---------------------------------------------------------------------------------------------
// Derived state

const CowVector<VideoMediaOverlay>& VideoMediaEditing::selectionVideoMedia() const {
    return model().selectionValue(media());
}

CowVector<VideoMediaOverlay> VideoMediaEditing::previewedVideoMedia() const {
    // The filter is optional and affects the preview only; the stored list stays as it is.
    return previewMediaFilter ? previewMediaFilter(selectionVideoMedia()) : selectionVideoMedia();
}

std::optional<QUuid> VideoMediaEditing::selectedVideoMediaID() const {
    return model().selectedTimelineID(Kind::media);
}

void VideoMediaEditing::setSelectedVideoMediaID(std::optional<QUuid> id) {
    model().setSelectedTimelineID(std::move(id), Kind::media);
}

std::optional<VideoMediaOverlay> VideoMediaEditing::selectedVideoMedia() const {
    const std::optional<QUuid> id = selectedVideoMediaID();
    // The selected id may have no overlay in the current list; the result is empty then, as it is
    // without a selection.
    const VideoMediaOverlay* overlay = id ? find(*id) : nullptr;
    return overlay ? std::optional(*overlay) : std::nullopt;
}

std::optional<VideoMediaOverlay> VideoMediaEditing::selectedOrdinaryVideoMedia() const {
    std::optional<VideoMediaOverlay> overlay = selectedVideoMedia();
    return overlay && !overlay->webcamGroupID ? overlay : std::nullopt;
}

bool VideoMediaEditing::allowsMediaBlock() const {
    if (vertical.isVerticalSelection())
        return true;
    // Without a vertical selection the source itself has to be portrait: 1080 × 1920 allows
    // blocks, a square or landscape video does not, and neither does missing media information.
    const std::optional<MediaInfo>& info = model().mediaInfo.get();
    return info && info->width < info->height;
}

// The pointer leads into the stored list, so it must not be used after a store or a removal.
// Callers that change something copy the overlay, or the values they need, first.
const VideoMediaOverlay* VideoMediaEditing::find(const QUuid& id) const {
    const CowVector<VideoMediaOverlay>& overlays = selectionVideoMedia();
    const auto found =
        std::find_if(overlays.begin(), overlays.end(),
                     [&](const VideoMediaOverlay& overlay) { return overlay.id == id; });
    return found == overlays.end() ? nullptr : &*found;
}

// ---------------------------------------------------------------------------------------------
// The change reaction

void VideoMediaEditing::mediaStored() {
    // Refreshes what is derived from the overlays. The blur mask status depends on them only if
    // some region targets an overlay, so it is left alone otherwise. While tracking state is being
    // restored no zoom is marked, which leaves the restored marks as they are.
    EditorViewModel& editor = model();
    editor.invalidateForegroundCache();
    refreshBackgroundRemovalReadiness();
    const CowVector<VideoBlurRegion>& regions =
        editor.selectionValue(FeatureTable::entry<VideoBlurRegion>());
    if (std::any_of(regions.begin(), regions.end(),
                    [](const VideoBlurRegion& region) { return region.targetMediaID; }))
        editor.refreshBlurMaskStatus();
    if (!editor.restoringTrackingState())
        markZoomsUnderBlocks();
}

// A block changes the layout under a tracked zoom, so each tracked zoom that shares time with a
// block gets layoutInvalidated. Zooms without tracking are passed over.
void VideoMediaEditing::markZoomsUnderBlocks() {
    std::vector<const VideoMediaOverlay*> blocks;
    for (const VideoMediaOverlay& overlay : selectionVideoMedia())
        if (overlay.mode == VideoMediaMode::block)
            blocks.push_back(&overlay);
    if (blocks.empty())
        return;
    // Each marked zoom is one store, so that the zooms' own reaction runs for it.
    for (std::size_t i = 0; i < zooms.selectionAutoZooms().size(); ++i) {
        // The list is fetched anew by index in each round, since the store at the end of a round
        // replaces it. The reference is not used after that store.
        const VideoAutoZoom& zoom = zooms.selectionAutoZooms()[i];
        // Zooms already marked are skipped, so running this again after a later overlay change
        // causes no further stores for them.
        if (!zoom.tracking || zoom.tracking->layoutInvalidated.value_or(false))
            continue;
        const bool overlapped =
            std::any_of(blocks.begin(), blocks.end(), [&](const VideoMediaOverlay* block) {
                // Spans that only touch do not overlap: a zoom at 2…5 and a block at 5…8 fail the
                // second test, 5 > 5 being false for the zoom's end against the block's start.
                return zoom.end > block->start && block->end > zoom.start;
            });
        if (!overlapped)
            continue;
        std::vector<VideoAutoZoom> marked = zooms.selectionAutoZooms().vector();
        marked[i].tracking->layoutInvalidated = true;
        model().storeSelectionValue(FeatureTable::entry<VideoAutoZoom>(),
                                    CowVector<VideoAutoZoom>(std::move(marked)));
    }
}

// ---------------------------------------------------------------------------------------------
// Selecting and committing

void VideoMediaEditing::selectVideoMedia(const QUuid& id) {
    EditorViewModel& editor = model();
    // A busy editor is treated like an unknown id, and nothing is selected.
    const VideoMediaOverlay* found = editor.isBusy() ? nullptr : find(id);
    if (!found)
        return;
    // A copy, because the calls below notify others and the list behind the pointer may change
    // before the start time is needed.
    const VideoMediaOverlay overlay = *found;
    setSelectedVideoMediaID(id);
    isEditingVideoMedia = true;
    editor.showInspectorSection(InspectorSection::media);
    editor.transport().pauseTransport(false);
    // Delete then removes the overlay.
    editor.transport().requestTimelineFocus();
    // Moves the playhead only if the overlay is not active at its current preview time, so
    // selecting an overlay already in view keeps the frame.
    if (!overlay.isActive(editor.objectPreviewTime(id)))
        editor.transport().scrub(editor.objectPreviewSourceTime(id, overlay.start));
}

// The common way to commit a changed overlay with a known id. Busy, invalid, too long or unknown
// gives refused, an equal overlay gives unchanged, and a list that breaks a limit gives listLimit;
// in these cases nothing is recorded or stored. Only the last outcome, stored, has side effects on
// the document.
VideoMediaEditing::Outcome VideoMediaEditing::updateVideoMedia(const VideoMediaOverlay& overlay) {
    EditorViewModel& editor = model();
    // The tolerance absorbs rounding at the end of the timeline: with a duration of 10 s an end at
    // 10.0005 passes and one at 10.01 is refused.
    if (editor.isBusy() || !overlay.isValid() || overlay.end > editor.duration() + endTolerance)
        return Outcome::refused;
    std::vector<VideoMediaOverlay> overlays = selectionVideoMedia().vector();
    const auto stored =
        std::find_if(overlays.begin(), overlays.end(),
                     [&](const VideoMediaOverlay& item) { return item.id == overlay.id; });
    if (stored == overlays.end())
        return Outcome::refused;
    // Comes before recordEdit, so a drag or a field that ends on the same value leaves no empty
    // undo step.
    if (*stored == overlay)
        return Outcome::unchanged;
    // Puts the new value into the local list and keeps the old one, since the list check, the
    // audio comparison and the webcam geometry below need both.
    const VideoMediaOverlay previous = std::exchange(*stored, overlay);
    if (!isValidListChange(overlays, previous, overlay)) {
        if (overlay.webcamGroupID)
            webcamOverlapNotice();
        return Outcome::listLimit;
    }
    const bool audioChanged = previous.gain() != overlay.gain() || previous.muted != overlay.muted;
    // Must precede the store, so that the undo step holds the list as it was before the change.
    editor.recordEdit();
    editor.storeSelectionValue(media(), CowVector<VideoMediaOverlay>(std::move(overlays)));
    adoptWebcamInsetGeometry(overlay, previous);
    editor.baseTrack().reconcileMediaDuration();
    // A volume drag is heard while it goes on; the playback does not pause for it.
    if (audioChanged)
        audio.refreshVideoMediaAudioMix();
    // During a gesture these two steps would run for every movement; endVideoMediaAdjustment makes
    // up for them once at the end.
    if (!isAdjustingVideoMedia) {
        editor.syncSelectedSegment();
        editor.transport().prepareVideoAudioPreview();
    }
    return Outcome::stored;
}

void VideoMediaEditing::removeVideoMedia(const QUuid& id) {
    EditorViewModel& editor = model();
    if (editor.isBusy() || !find(id))
        return;
    // Recorded once before the list, the selection and the blur corrections change, so the removal
    // begins from one undo step.
    editor.recordEdit();
    std::vector<VideoMediaOverlay> overlays = selectionVideoMedia().vector();
    std::erase_if(overlays, [&](const VideoMediaOverlay& overlay) { return overlay.id == id; });
    editor.storeSelectionValue(media(), CowVector<VideoMediaOverlay>(std::move(overlays)));
    // Done after the store and only for the selected overlay; removing another one leaves the
    // selection alone.
    if (selectedVideoMediaID() == id)
        setSelectedVideoMediaID(std::nullopt);
    // Corrections are kept by overlay id and would otherwise refer to an overlay that is gone.
    blur.removeBlurCorrections(id);
    editor.baseTrack().reconcileMediaDuration();
    editor.syncSelectedSegment();
    editor.transport().prepareVideoAudioPreview();
}

bool VideoMediaEditing::removeSelected(const QUuid& id) {
    const VideoMediaOverlay* overlay = find(id);
    // A webcam piece can be removed only through the removeWebcamPiece callback; while none is set
    // the request is declined.
    if (!overlay || (overlay->webcamGroupID && !removeWebcamPiece))
        return false;
    // Read before the gesture ends, because the pointer from find may not survive what follows.
    const bool webcamPiece = overlay->webcamGroupID.has_value();
    // An open gesture on the overlay ends before it goes, so that its step stays its own.
    endVideoMediaAdjustment();
    if (webcamPiece)
        removeWebcamPiece(id);
    else
        removeVideoMedia(id);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Gestures

void VideoMediaEditing::beginVideoMediaAdjustment(bool pausesPlayback) {
    EditorViewModel& editor = model();
    // A second begin within an open gesture does nothing, so nested callers cannot add another
    // undo step.
    if (editor.isBusy() || isAdjustingVideoMedia)
        return;
    // The gesture's one undo step; nothing is recorded while it is open.
    editor.recordEdit();
    isAdjustingVideoMedia = true;
    // Brings up the media section; as the section stays media, the inspector hook in the
    // constructor does not end the gesture just begun.
    editor.showInspectorSection(InspectorSection::media);
    if (pausesPlayback)
        editor.transport().pauseTransport(false);
}

void VideoMediaEditing::endVideoMediaAdjustment() {
    // Can be called at any time: without an open gesture it returns at once. The flag falls first,
    // then the segment sync and the audio preview that updateVideoMedia left out are made up for.
    if (!isAdjustingVideoMedia)
        return;
    isAdjustingVideoMedia = false;
    model().syncSelectedSegment();
    model().transport().prepareVideoAudioPreview();
}

// Ends both levels: the open gesture, if there is one, and then the editing state on the preview.
void VideoMediaEditing::finishVideoMediaEditing() {
    endVideoMediaAdjustment();
    if (isEditingVideoMedia)
        isEditingVideoMedia = false;
}

// ---------------------------------------------------------------------------------------------
// Range and mode

void VideoMediaEditing::setVideoMediaRange(const QUuid& id, double start, double end) {
    const VideoMediaOverlay* found = find(id);
    if (!found)
        return;
    EditorViewModel& editor = model();
    // The old bounds are copied now, because the update replaces the list that `found` points
    // into. previewEffectBoundary needs them to compare old and new.
    const double oldStart = found->start;
    const double oldEnd = found->end;
    // ranged adapts the requested bounds using the timeline's duration and the length of a frame;
    // an empty result means there is no change to commit.
    const std::optional<VideoMediaOverlay> changed =
        VideoMediaEdits::ranged(*found, start, end, editor.duration(), editor.frameDuration());
    if (!changed)
        return;
    updateVideoMedia(*changed);
    editor.transport().previewEffectBoundary(changed->start, changed->end, oldStart, oldEnd);
}

void VideoMediaEditing::setVideoMediaMode(const QUuid& id, VideoMediaMode mode) {
    const VideoMediaOverlay* found = find(id);
    // Switching to block is refused on a canvas that does not allow it; the other modes are open
    // everywhere.
    if (!found || (mode == VideoMediaMode::block && !allowsMediaBlock()))
        return;
    VideoMediaOverlay overlay = *found;
    overlay.mode = mode;
    // Any change of mode drops the canvas viewport. The overlay's own viewport is written only for
    // a block, and then reset to the default band even if the overlay already was one.
    overlay.canvasViewport = std::nullopt;
    if (mode == VideoMediaMode::block)
        overlay.viewport = blockBand;
    updateVideoMedia(overlay);
}

// ---------------------------------------------------------------------------------------------
// The crop editor

void VideoMediaEditing::editVideoMediaCrop(const QUuid& id) {
    EditorViewModel& editor = model();
    const VideoMediaOverlay* found = editor.isBusy() ? nullptr : find(id);
    if (!found)
        return;
    // What the editor shows is the overlay as it is now, at the playhead's local time; a newer
    // request replaces this one.
    context.jobs.start(cropSlot, [this, overlay = *found, at = editor.objectPreviewTime(id),
                                  playhead = editor.currentTime.get()](CancellationTokenPtr token) {
        return readCropFrame(overlay, at, playhead, std::move(token));
    });
}

// Runs on a worker thread and works from its arguments alone, without reading editor state.
QImage VideoMediaEditing::cropFrame(const VideoMediaOverlay& overlay, double at,
                                    const CancellationTokenPtr& token) {
    if (overlay.kind == VideoMediaKind::image)
        return VideoMediaPictureLoader::loadImage(overlay.sourcePath).image;
    av::ImageGenerator generator(overlay.sourcePath);
    generator.setAppliesPreferredTransform(true);
    generator.setMaximumSize(QSize(av::VideoMediaSourceFrame::maximumDimension,
                                   av::VideoMediaSourceFrame::maximumDimension));
    // Maps the time to the source and holds it inside the overlay. For an overlay at 4…9 with
    // source offset 12, a time of 6.5 gives local 2.5 and the frame at 14.5; a time of 2 gives 12,
    // and one of 20 gives 17.
    const double local = std::clamp(at - overlay.start, 0.0, overlay.end - overlay.start);
    return generator.image(overlay.sourceOffset + local, std::nullopt, token).image;
}

QCoro::Task<void> VideoMediaEditing::readCropFrame(VideoMediaOverlay overlay, double at,
                                                   double playhead, CancellationTokenPtr token) {
    try {
        // The worker gets its own copies of the overlay and the token and does not touch `this`.
        QCoro::Task<QImage> reading =
            runOnWorker([overlay, at, token] { return cropFrame(overlay, at, token); });
        QImage image = co_await std::move(reading);
        // Must come right after the wait and before any member is used: a cancelled job leaves
        // through the first catch, which does nothing.
        token->checkCancellation();
        // An overlay removed meanwhile opens nothing.
        if (!find(overlay.id))
            co_return;
        SmartPanelEditSession session(overlay.id, std::move(image),
                                      overlay.sourceCrop.value_or(VideoMediaGeometry::full),
                                      overlay.fit, overlay.sourceZoom);
        // An overlay without a viewport is treated as covering the full canvas.
        session.destination = overlay.viewport.value_or(VideoMediaGeometry::full);
        // The sheet names a webcam piece as such, shows the frame of the playhead's time and
        // the result in the shape of the canvas the overlay is drawn on.
        if (overlay.webcamGroupID)
            session.title = QStringLiteral("Кадрирование части камеры");
        session.time = playhead;
        // Without a known canvas the session keeps its own default. A canvas of 1080 × 1920 gives
        // 0.5625.
        if (const std::optional<QSize> canvas = canvasSize())
            session.resultAspect = double(canvas->width()) / double(canvas->height());
        // Publishing the session opens the sheet and makes the modal activity true;
        // applyVideoMediaCrop or dismissVideoMediaCrop closes it again.
        videoMediaCropSession = std::move(session);
    } catch (const CancelledError&) {
    } catch (const std::exception& error) {
        // A cancelled job touches nothing: its editor may be gone.
        if (!token->isCancelled())
            model().presentAlert(
                UserAlert(SmartPanelCropEditing::failureTitle, describeError(error)));
    }
}

void VideoMediaEditing::applyVideoMediaCrop(const SmartPanelEditSession& session,
                                            const SubjectBox& source, SmartFitMode fit,
                                            double zoom) {
    // The session's panel id is the overlay's id given in readCropFrame. The overlay is looked up
    // again, so only crop, zoom and fit come from the sheet and other values are the current ones.
    const VideoMediaOverlay* found = find(session.panelID());
    if (!found)
        return;
    VideoMediaOverlay overlay = *found;
    // The editor stops being busy first, so that the update below is taken.
    videoMediaCropSession = std::nullopt;
    overlay.sourceCrop = source;
    overlay.sourceZoom = VideoMediaEdits::cropZoom(zoom);
    overlay.fit = fit;
    updateVideoMedia(overlay);
}

void VideoMediaEditing::dismissVideoMediaCrop() {
    if (videoMediaCropSession->has_value())
        videoMediaCropSession = std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Zooms inside an overlay

std::optional<QSize> VideoMediaEditing::canvasSize() const {
    // The canvas is the plan's output size if the selection has a vertical reframe, otherwise the
    // source size. Either way valid media information is required first, so a source side below 1
    // gives no canvas.
    const EditorViewModel& editor = model();
    const std::optional<MediaInfo>& info = editor.mediaInfo.get();
    if (!info || info->width < 1 || info->height < 1)
        return std::nullopt;
    if (const std::optional<VerticalReframe>& plan =
            editor.selectionValue(FeatureTable::entry<VerticalReframe>()))
        return QSize(int(plan->outputWidth), int(plan->outputHeight()));
    return QSize(info->width, info->height);
}

std::optional<MediaZoomChoice> VideoMediaEditing::mediaZoomHit(double x, double y) const {
    const EditorViewModel& editor = model();
    const std::optional<QSize> canvas = canvasSize();
    if (!canvas)
        return std::nullopt;
    const CowVector<VideoMediaOverlay>& overlays = selectionVideoMedia();
    // Passes the preview times of the objects along with the playhead, since an overlay's own time
    // can differ from the editor's current time.
    return VideoMediaEdits::hit(overlays.vector(), x, y, canvas->width(), canvas->height(),
                                editor.currentTime, editor.objectPreviewTimes());
}

void VideoMediaEditing::applyMediaZoomChoice(const MediaZoomChoice& choice, bool onlyMedia) {
    // The question is closed first, whatever the answer leads to, so a vanished overlay cannot
    // leave it open.
    mediaZoomChoice = std::nullopt;
    if (!onlyMedia) {
        zooms.placeAutoZoom(choice.x, choice.y, false);
        return;
    }
    const VideoMediaOverlay* found = find(choice.mediaID);
    if (!found)
        return;
    VideoMediaOverlay overlay = *found;
    // Uses the overlay's local preview time and the click's position within the overlay, not the
    // canvas position. Without a result the overlay stays as it is and zoom placement remains on.
    const std::optional<VideoMediaZoom> zoom = VideoMediaEdits::mediaZoom(
        overlay, model().objectPreviewTime(choice.mediaID), choice.localX, choice.localY);
    if (!zoom)
        return;
    overlay.localZoom = zoom;
    // Placement ends before the commit and the selection, so the next click on the preview is no
    // longer taken as a zoom target.
    zooms.setPlacingAutoZoom(false);
    updateVideoMedia(overlay);
    selectVideoMedia(choice.mediaID);
}

void VideoMediaEditing::dismissMediaZoomChoice() {
    if (mediaZoomChoice->has_value())
        mediaZoomChoice = std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Adding pictures and videos

namespace {

// Webcam pieces are left out of the count, so they do not use up the limit for pictures and
// videos.
std::size_t ordinaryCount(const CowVector<VideoMediaOverlay>& overlays) {
    return std::size_t(std::count_if(overlays.begin(), overlays.end(),
                                     [](const auto& overlay) { return !overlay.webcamGroupID; }));
}

} // namespace

bool VideoMediaEditing::acceptsNewMedia() const {
    // The same test guards the start of a probe and the writing of a pasted picture;
    // insertVideoMedia checks the source and the count once more when the probe is done.
    const EditorViewModel& editor = model();
    return !editor.isBusy() && editor.sourceURL->has_value() &&
           ordinaryCount(selectionVideoMedia()) < VideoMediaOverlay::maximumOrdinaryOverlayCount;
}

void VideoMediaEditing::importVideoMedia(std::optional<double> at) {
    EditorViewModel& editor = model();
    if (editor.isBusy())
        return;
    const std::optional<QString> path =
        editor.dialogs.choosePanelFile({importPanelTitle, QString(), importFilters});
    // A cancelled dialog gives no path and ends the import without a message. The empty time is
    // passed on; inspectVideoMedia replaces it with the playhead.
    if (path && !path->isEmpty())
        inspectVideoMedia(*path, at);
}

void VideoMediaEditing::pasteVideoMedia(std::optional<double> at) {
    EditorViewModel& editor = model();
    if (editor.isBusy())
        return;
    // The reader is a replaceable callback; when it is not set the clipboard counts as empty and
    // the alert below appears.
    const VideoMediaClipboard contents = readClipboard ? readClipboard() : VideoMediaClipboard{};
    // Copied files win over a picture, and only the first file is taken.
    if (!contents.files.isEmpty()) {
        inspectVideoMedia(contents.files.first(), at);
        return;
    }
    // A missing picture and one that cannot be encoded both give empty bytes, so one alert covers
    // the two cases.
    const QByteArray png = VideoMediaClipboard::pngData(contents.image);
    if (png.isEmpty()) {
        editor.presentAlert(UserAlert(pasteEmptyTitle, pasteEmptyMessage));
        return;
    }
    // The probe below would refuse: a picture written now would stay behind unused.
    if (!acceptsNewMedia())
        return;
    QString path;
    try {
        path = VideoMediaClipboard::storePicture(png);
    } catch (const std::exception& error) {
        editor.presentAlert(UserAlert(pasteFailureTitle, describeError(error)));
        return;
    }
    // From here a pasted picture takes the same path as a chosen file, probe included.
    inspectVideoMedia(path, at);
}

void VideoMediaEditing::inspectVideoMedia(const QString& path, std::optional<double> at) {
    if (!acceptsNewMedia())
        return;
    EditorViewModel& editor = model();
    context.jobs.cancel(importSlot);
    // Fixes the insertion time and the document's identity now. The playhead may move and another
    // document may be opened while the worker reads the file; runProbe compares load and source
    // with the current ones.
    const Probe probe{
        .job = QUuid::createUuid(),
        .path = path,
        .at = at.value_or(editor.currentTime),
        .load = editor.loadIdentifier(),
        .source = editor.sourceURL.get(),
    };
    // Set before the job starts, because runProbe recognises itself as the current probe by this
    // id.
    probeJob = probe.job;
    isImportingVideoMedia = true;
    context.jobs.start(importSlot, [this, probe](CancellationTokenPtr token) {
        return runProbe(probe, std::move(token));
    });
}

// Waits for the worker and then passes through a fixed chain: superseded, cancelled or other
// document, failed, too long for direct insertion, inserted. Each exit after the ownership test
// clears the import flag, so the editor does not stay busy.
QCoro::Task<void> VideoMediaEditing::runProbe(Probe probe, CancellationTokenPtr token) {
    // A job wakes after its editor may be gone: it touches nothing then.
    const QPointer<ObservableObject> owner(&context.notifications);
    // A cancellation leaves both values empty, which is why the cancelled branch below must come
    // before info is read.
    std::optional<VideoMediaComposition::SourceInfo> info;
    std::optional<QString> failure;
    try {
        const QString path = probe.path;
        QCoro::Task<VideoMediaComposition::SourceInfo> probing =
            runOnWorker([path] { return VideoMediaComposition::inspect(path); });
        info = co_await std::move(probing);
        token->checkCancellation();
    } catch (const CancelledError&) {
    } catch (const std::exception& error) {
        failure = describeError(error);
    }
    // A newer probe or a closed document owns the flag now.
    if (!owner || probeJob != probe.job)
        co_return;
    probeJob = QUuid();
    const EditorViewModel& editor = model();
    // Both have to match, so that loading the same file again also counts as another document. The
    // result is then dropped without an alert.
    const bool sameDocument =
        editor.loadIdentifier() == probe.load && editor.sourceURL.get() == probe.source;
    if (token->isCancelled() || !sameDocument) {
        isImportingVideoMedia = false;
        co_return;
    }
    if (failure) {
        isImportingVideoMedia = false;
        model().presentAlert(UserAlert(importFailureTitle, *failure));
        co_return;
    }
    // A long video is not inserted whole; the session keeps path, probe result and time for the
    // sheet. Pictures never take this branch, whatever duration they report.
    if (info->kind == VideoMediaKind::video && info->duration > longestDirectVideo) {
        isImportingVideoMedia = false;
        videoMediaImportSession = VideoMediaImportSession(probe.path, *info, probe.at);
        co_return;
    }
    // The editor stops being busy first, so that what the insertion refreshes is taken.
    isImportingVideoMedia = false;
    // Inserts the whole source from 0 to its duration at the time remembered when the probe began.
    insertVideoMedia(probe.path, *info, 0, info->duration, probe.at);
}

void VideoMediaEditing::insertVideoMedia(const QString& path,
                                         const VideoMediaComposition::SourceInfo& info,
                                         double sourceStart, double sourceEnd,
                                         std::optional<double> at) {
    EditorViewModel& editor = model();
    const double duration = editor.duration();
    if (!editor.sourceURL->has_value() || editor.currentTime > duration)
        return;
    // Checked again here, because the list may have grown while the probe ran or the import sheet
    // was open.
    if (ordinaryCount(selectionVideoMedia()) >= VideoMediaOverlay::maximumOrdinaryOverlayCount)
        return;
    // Holds the start inside the timeline: on 10 s a request for 12 becomes 10 and one for -1
    // becomes 0.
    const double start = std::min(std::max(at.value_or(editor.currentTime), 0.0), duration);
    const bool picture = info.kind == VideoMediaKind::image;
    const double length = picture ? pictureLength : sourceEnd - sourceStart;
    // Written as a negation so that a NaN length is refused along with zero and negative ones.
    if (!(length > 0))
        return;

    VideoMediaOverlay overlay;
    overlay.id = QUuid::createUuid();
    overlay.name = QFileInfo(path).completeBaseName();
    overlay.sourcePath = path;
    overlay.kind = info.kind;
    overlay.sourceDuration = info.duration;
    overlay.sourceWidth = info.width;
    overlay.sourceHeight = info.height;
    overlay.sourceOffset = sourceStart;
    // The end is not cut at the timeline's end: an overlay of 6 s inserted at 8 in a 10 s timeline
    // ends at 14.
    overlay.start = start;
    overlay.end = start + length;
    overlay.mode = VideoMediaMode::pip;
    overlay.centerX = 0.5;
    overlay.centerY = 0.5;
    overlay.width = 0.3;
    overlay.fit = SmartFitMode::fill;
    overlay.sourceZoom = 1.0;
    overlay.cornerRadius = 0;
    overlay.shadow = 0;
    overlay.entrance = VideoMediaEntrance::none;
    overlay.entranceDuration = 0.35;
    overlay.enabled = true;
    overlay.muted = false;
    // Tested before recordEdit, so a refused overlay leaves no undo step behind.
    if (!overlay.isValid())
        return;

    editor.recordEdit();
    // Measured before the store, since the new overlay can change the duration and the old end
    // would be lost.
    const double previousDuration = editor.duration();
    // An out point at the old end is meant to stay at the end: 10 of 10 s follows the extended
    // media, while one set at 7 keeps its place.
    const bool outAtEnd = std::abs(editor.outPoint - previousDuration) <= endTolerance;
    std::vector<VideoMediaOverlay> overlays = selectionVideoMedia().vector();
    overlays.push_back(overlay);
    editor.storeSelectionValue(media(), CowVector<VideoMediaOverlay>(std::move(overlays)));
    editor.baseTrack().reconcileMediaDuration();
    if (outAtEnd)
        editor.baseTrack().extendOutToMediaEnd();
    // The id is selected after the store, when find can already resolve it.
    setSelectedVideoMediaID(overlay.id);
    isEditingVideoMedia = true;
    editor.showInspectorSection(InspectorSection::media);
    editor.syncSelectedSegment();
    editor.transport().prepareVideoAudioPreview();
}

void VideoMediaEditing::dismissVideoMediaImport() {
    if (videoMediaImportSession->has_value())
        videoMediaImportSession = std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// The model's hooks

void VideoMediaEditing::clearDocument() {
    // Cancelling alone is not enough, as a probe may already be past the worker: with the id
    // reset, runProbe finds itself superseded and leaves flags and sheets alone.
    context.jobs.cancel(cropSlot);
    probeJob = QUuid();
    context.jobs.cancel(importSlot);
    isImportingVideoMedia = false;
    videoMediaImportSession = std::nullopt;
    // Cleared directly and not through endVideoMediaAdjustment, whose segment sync and audio
    // preview would otherwise run for the document being cleared.
    isAdjustingVideoMedia = false;
    isEditingVideoMedia = false;
    videoMediaCropSession = std::nullopt;
    mediaZoomChoice = std::nullopt;
}

} // namespace morvane
