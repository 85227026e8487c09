// Choosing what a blur region hides on one frame: a short job opens the frame the region's masks
// are computed on, the user outlines the object there (or draws the box of a region on an
// inserted video on that video's own frame), and applying hands the result to the box command or,
// as a draft, to the mask job, which stores it together with its masks or not at all.

#include "blur/BlurRegionEdits.h"
#include "blur/editing/VideoBlurEditing.h"
#include "editor/EditorViewModel.h"
#include "platform/CancelledError.h"
#include "platform/ErrorDescription.h"
#include "platform/WorkerTask.h"
#include "reframe/VerticalReframe.h"
#include "reframe/VideoBlurGeometry.h"

#include <algorithm>

namespace morvane {

namespace {

const QString openingObjectText = QStringLiteral("Открываю выделение объекта…");
const QString openingAreaText = QStringLiteral("Открываю кадр вставки…");

} // namespace

void VideoBlurEditing::prepareBlurObjectSelection() {
    prepareBlurSelection(true);
}

void VideoBlurEditing::prepareBlurMediaArea() {
    prepareBlurSelection(false);
}

void VideoBlurEditing::prepareBlurSelection(bool refinesObject) {
    EditorViewModel& editor = model();
    if (editor.isBusy())
        return;
    const std::optional<VideoBlurRegion> selected = selectedBlurRegion();
    if (!selected)
        return;
    if (refinesObject ? selected->mode != VideoBlurMode::object
                      : !selected->targetMediaID || selected->usesFullFrame)
        return;
    std::optional<JobLaunch> taken =
        launch(*selected, [this, refinesObject] { prepareBlurSelection(refinesObject); });
    if (!taken || !taken->source)
        return;
    // The frame is never before the analysed range nor within its last frame.
    const double at =
        BlurRegionEdits::keyingTime(blurLocalTime(*selected), taken->range, editor.frameDuration());

    cancelBlurMaskAnalysis();
    state.maskJob = taken->job;
    isAnalyzingBlurMask = true;
    editor.reportProgress(0);
    editor.showInspectorSection(InspectorSection::blur);
    editor.transport().pauseTransport(false);
    editor.reportOperation(refinesObject ? openingObjectText : openingAreaText);
    context.jobs.start(maskJobSlot, [this, taken = std::move(*taken), at,
                                     refinesObject](CancellationTokenPtr token) mutable {
        return runSelectionFrame(std::move(taken), at, refinesObject, std::move(token));
    });
}

QCoro::Task<void> VideoBlurEditing::runSelectionFrame(JobLaunch taken, double at,
                                                      bool refinesObject,
                                                      CancellationTokenPtr token) {
    const BlurAnalysisInput& input = taken.input;
    try {
        QImage image;
        if (input.plan) {
            // The frame as the mask analysis lays it out: through the plan, without zooms.
            const TrackingCanvasState canvas{.sourceWidth = input.canvas.sourceWidth,
                                             .sourceHeight = input.canvas.sourceHeight,
                                             .plan = input.plan};
            QCoro::Task<QImage> loading = runOnWorker(
                [frame = services.canvasFrame, url = input.url, at, before = taken.range.end,
                 canvas, token] { return frame(url, at, before, canvas, token); });
            image = co_await std::move(loading);
        } else {
            // The file's own frame; an inserted video's local time is moved onto its file.
            const double delta = input.anchor ? input.anchor->sourceDelta : 0;
            QCoro::Task<QImage> loading = services.sourceFrame(input.url, std::max(0.0, at + delta),
                                                               taken.range.end + delta, token);
            image = co_await std::move(loading);
        }
        token->checkCancellation();
        const std::optional<VideoBlurRegion> selected = selectedBlurRegion();
        EditorViewModel& editor = model();
        if (state.maskJob == taken.job && editor.sourceURL.get() == taken.source &&
            editor.selectedSegmentID.get() == taken.segment && selected == taken.region &&
            stillUsesBlurInput(input, taken.region)) {
            // The box as the preview shows it at the frame's time.
            const CowVector<VideoBlurRegion> shown = previewBlurRegions();
            const auto found =
                std::find_if(shown.begin(), shown.end(), [&](const VideoBlurRegion& region) {
                    return region.id == taken.region.id;
                });
            const SubjectBox initialBox =
                (found == shown.end() ? taken.region : *found).boxAt(at, false);
            VideoForegroundSetup frame(VideoForegroundTarget::media(taken.region.id),
                                       std::move(image), *taken.source, input.url, input.canvas,
                                       taken.segment, std::nullopt, std::nullopt, at,
                                       taken.range.end, initialBox);
            blurObjectSelectionSetup = VideoBlurObjectSelectionSetup(std::move(frame), taken.region,
                                                                     input.anchor, refinesObject);
        }
    } catch (const CancelledError&) {
    } catch (const std::exception& error) {
        if (!token->isCancelled() && state.maskJob == taken.job)
            blurMaskNotice = describeError(error);
    }
    // A cancelled job touches nothing: its editor may be gone.
    if (token->isCancelled() || state.maskJob != taken.job)
        co_return;
    isAnalyzingBlurMask = false;
}

void VideoBlurEditing::applyBlurObjectSelection(
    const SubjectBox& box, const std::optional<VideoObjectSelection>& selection,
    const VideoBlurObjectSelectionSetup& setup) {
    const std::optional<VideoBlurObjectSelectionSetup>& open = blurObjectSelectionSetup.get();
    if (!open || open->id() != setup.id())
        return;
    const EditorViewModel& editor = model();
    const VideoForegroundSetup& frame = setup.foreground();
    const std::optional<VideoBlurRegion> selected = selectedBlurRegion();
    if (!selected || *selected != setup.region() || editor.sourceURL.get() != frame.source() ||
        editor.selectedSegmentID.get() != frame.segment())
        return;
    // While the editor is open nothing but the files on disk can change what the frame was
    // taken from; an apply that can never succeed closes the editor and says why.
    const std::optional<BlurAnalysisInput> input = blurAnalysisInput(*selected);
    if (!input || input->canvas != frame.canvas() || input->url != frame.trackingURL() ||
        input->anchor != setup.mediaAnchor || !stillUsesBlurInput(*input, *selected)) {
        blurObjectSelectionSetup = std::nullopt;
        blurMaskNotice = changedFrameNotice;
        return;
    }
    blurObjectSelectionSetup = std::nullopt;
    if (!setup.refinesObject) {
        setBlurBox(selected->id, box);
        return;
    }
    VideoBlurRegion draft = setup.region();
    if (!BlurMaskStatus::validTracking(draft, input->canvas, selectionVideoMedia().vector(),
                                       BlurMaskStatus::currentAnchor))
        BlurRegionEdits::resetTracking(draft);
    if (draft.usesFullFrame) {
        // The outline was drawn relative to the chosen box; the region keeps the whole frame.
        draft.objectSelection =
            selection ? std::optional(selection->mapped(box, VideoBlurRegion::fullFrameBox))
                      : std::nullopt;
    } else {
        // A moved box is a new static box: the old path does not lead to it.
        if (!VideoBlurGeometry::sameSelectionBox(draft.boxAt(frame.start(), false), box)) {
            BlurRegionEdits::resetTracking(draft);
            draft.box = box;
        }
        draft.objectSelection = selection;
    }
    draft.clearMaskAnalysis();
    analyzeBlurMask(draft);
}

} // namespace morvane
