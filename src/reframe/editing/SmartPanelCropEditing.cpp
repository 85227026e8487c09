/*
 * Opens, applies and closes the crop editor of one smart panel. Opening finds the panel at the
 * cursor, copies the plan and its surroundings into an Opening and starts a smart-layout job that
 * reads the still. The session is published only if the editor still matches that copy. Applying
 * compares the state once more, edits the layout in force and stores it through the vertical
 * editing. The session, its plan and its context belong together: they are set in one place and
 * emptied in one place.
 */
#include "reframe/editing/SmartPanelCropEditing.h"

#include "core/UserAlert.h"
#include "document/FeatureTable.h"
#include "editor/EditorActivity.h"
#include "editor/EditorTransport.h"
#include "editor/EditorViewModel.h"
#include "media/VideoMediaSmartLayout.h"
#include "platform/CancelledError.h"
#include "platform/ErrorDescription.h"
#include "platform/WorkerTask.h"
#include "platform/av/ImageGenerator.h"
#include "platform/av/VideoMediaSourceFrame.h"
#include "reframe/VerticalReframe.h"
#include "reframe/editing/ReframeJob.h"
#include "reframe/editing/SmartLayoutEditing.h"
#include "reframe/editing/SmartLayoutEdits.h"
#include "reframe/editing/VerticalReframeEditing.h"
#include "tools/SourceIdentity.h"

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

// Null when the plan has no stacked layout or that one has no smart layout. The pointer leads into
// `plan`, which must outlive it.
const SmartLayout* smartOf(const VerticalReframe& plan) {
    return plan.stackedLayout && plan.stackedLayout->smart ? &*plan.stackedLayout->smart : nullptr;
}

} // namespace

// The state at the moment of the request, handed to the coroutine by value so that the job can
// compare it with the live editor later. `stored` is the selection's plan as kept, `resolved` the
// same plan resolved at the cursor.
struct SmartPanelCropEditing::Opening {
    QUuid job;
    QUuid load;
    std::optional<VideoMediaOverlay> camera;
    double cameraTime = 0;
    double frameTime = 0;
    VerticalReframe stored;
    VerticalTrackingContext context;
    SmartPanel panel;
    VerticalReframe resolved;
};

SmartPanelCropEditing::SmartPanelCropEditing(EditorContext& context,
                                             VerticalReframeEditing& verticalComponent,
                                             SmartLayoutEditing& smartComponent)
    : smartPanelEditor(&context.notifications, Topic::jobs), context(context),
      verticalEditing(verticalComponent), smartEditing(smartComponent) {
    // The modal entry depends only on whether a session is present, so emptying smartPanelEditor
    // is enough to end it.
    context.activity.add(EditorActivity::Kind::modal, QStringLiteral("smartPanelEditor"),
                         [this] { return smartPanelEditor->has_value(); });
}

// ---------------------------------------------------------------------------------------------
// The source a frame is read from

std::optional<VerticalTrackingContext> SmartPanelCropEditing::smartPanelSourceContext(
    const std::optional<VideoMediaOverlay>& camera) const {
    if (!camera)
        return vertical().verticalTrackingContext();
    const EditorViewModel& editor = model();
    const std::optional<QString>& source = editor.sourceURL;
    if (!source)
        return std::nullopt;
    // Without an identity the later comparison would have nothing to hold the source against, so
    // no context is made.
    const std::optional<QString> identity = TrackingReprojection::readableSourceIdentity(*source);
    if (!identity)
        return std::nullopt;
    // The file to read is the camera's, while the identity is still that of the main source. The
    // camera file's own identity is recorded in run() and checked by keepsSources().
    return VerticalTrackingContext{editor.loadIdentifier(),
                                   editor.selectedSegmentID,
                                   *source,
                                   *identity,
                                   camera->sourcePath,
                                   editor.baseTimeline,
                                   editor.selectionValue(FeatureTable::entry<VerticalReframe>()),
                                   editor.inPoint,
                                   editor.outPoint};
}

bool SmartPanelCropEditing::isCurrentSmartPanelSourceContext(
    const VerticalTrackingContext& taken, const std::optional<VideoMediaOverlay>& camera) const {
    if (!camera)
        return vertical().isCurrentVerticalTrackingContext(taken);
    const EditorViewModel& editor = model();
    const std::vector<VideoMediaOverlay>& media =
        editor.selectionValue(FeatureTable::entry<VideoMediaOverlay>()).vector();
    // The camera piece is looked up by equality, not by its group id, so an edited piece counts as
    // gone just like a deleted one. The identity check stands last and runs only when everything
    // else matches.
    return editor.loadIdentifier() == taken.load &&
           editor.selectedSegmentID.get() == taken.segmentID &&
           editor.sourceURL.get() == std::optional(taken.sourceURL) &&
           camera->sourcePath == taken.analysisURL &&
           std::find(media.begin(), media.end(), *camera) != media.end() &&
           editor.baseTimeline.get() == taken.timeline &&
           editor.selectionValue(FeatureTable::entry<VerticalReframe>()) == taken.plan &&
           editor.inPoint == taken.rangeStart && editor.outPoint == taken.rangeEnd &&
           TrackingReprojection::hasSourceIdentity(taken.sourceURL, taken.sourceIdentity);
}

bool SmartPanelCropEditing::keepsSources(const std::map<QString, QString>& identities,
                                         const std::optional<VideoMediaOverlay>& camera) const {
    // For a frame of the main video the map is empty and there is no camera, so the answer is
    // true; that source is covered by the context check instead.
    for (const auto& [path, identity] : identities)
        if (!TrackingReprojection::hasSourceIdentity(path, identity))
            return false;
    if (!camera)
        return true;
    const std::vector<VideoMediaOverlay>& media =
        model().selectionValue(FeatureTable::entry<VideoMediaOverlay>()).vector();
    return std::find(media.begin(), media.end(), *camera) != media.end();
}

// ---------------------------------------------------------------------------------------------
// Opening

void SmartPanelCropEditing::prepareSmartPanelEditor(const QUuid& id) {
    EditorViewModel& editor = model();
    const double at = vertical().verticalScopeTime();
    if (editor.isBusy())
        return;
    const std::optional<VerticalReframe> stored =
        editor.selectionValue(FeatureTable::entry<VerticalReframe>());
    if (!stored)
        return;
    // The panels depend on the scene in force at the cursor, so the search runs on the resolved
    // plan. An id that exists only in a scene elsewhere is not found, and the request ends
    // quietly.
    const std::optional<VerticalReframe> resolved = stored->resolved(at);
    if (!resolved || !smartOf(*resolved))
        return;
    const std::vector<SmartPanel>& panels = smartOf(*resolved)->panelsAt(at);
    const auto panel = std::find_if(panels.begin(), panels.end(),
                                    [&](const SmartPanel& each) { return each.id == id; });
    if (panel == panels.end())
        return;

    std::optional<VideoMediaOverlay> camera;
    if (panel->webcamGroupID) {
        // The piece's own time at the cursor: the display time while no speed effect applies.
        for (const VideoMediaOverlay& overlay :
             editor.selectionValue(FeatureTable::entry<VideoMediaOverlay>()))
            if (overlay.webcamGroupID == panel->webcamGroupID && overlay.isActive(at)) {
                camera = overlay;
                break;
            }
        if (!camera) {
            vertical().showSmartLayoutNotice(noCameraNotice);
            return;
        }
    } else {
        // If the main video has to wait for its analysis copy, the opening stops here. The
        // callback repeats the whole request by id, so every check runs again on the state of that
        // later moment. A webcam panel skips this because it reads the camera's own file.
        if (ReframeJob::waitsForAnalysisCopy(editor, [this, id] { prepareSmartPanelEditor(id); }))
            return;
    }
    const std::optional<VerticalTrackingContext> taken = smartPanelSourceContext(camera);
    if (!taken)
        return;
    editor.showInspectorSection(InspectorSection::vertical);
    editor.transport().scrub(at);
    // Read back after the scrub, so that still, crop and session share the playhead's actual time
    // instead of assuming that it landed exactly on `at`.
    const double frameTime = editor.currentTime;
    Opening opening{
        {},       editor.loadIdentifier(), camera, frameTime, frameTime, *stored, *taken, *panel,
        *resolved};
    // The id has to be in `opening` before the lambda below copies it; otherwise run() would carry
    // an empty id into its checks and into endSmartJob().
    opening.job = smart().beginSmartJob(openingText);
    smart().startSmartJob(
        [this, opening](CancellationTokenPtr token) { return run(opening, std::move(token)); });
}

// The opening and the token are taken by value because the coroutine outlives the call that starts
// it. Either branch yields an image and a source box in fractions of the frame; the checks and the
// publishing after them are shared.
QCoro::Task<void> SmartPanelCropEditing::run(Opening opening, CancellationTokenPtr token) {
    try {
        std::map<QString, QString> identities;
        QImage image;
        SubjectBox source{0, 0, 1, 1};
        if (!opening.camera) {
            // The worker gets copies of the path, the time and the token and no `this`, so it
            // never touches the editor's objects.
            QCoro::Task<QImage> reading =
                runOnWorker([url = opening.context.analysisURL, time = opening.frameTime, token] {
                    av::ImageGenerator generator(url);
                    generator.setAppliesPreferredTransform(true);
                    generator.setMaximumSize(QSize(stillSize, stillSize));
                    // Zero tolerance asks for the frame at this very time, because the crop below
                    // is computed for the same time; a neighbouring frame could show the subject
                    // elsewhere.
                    generator.setTolerance(0, 0);
                    return generator.image(time, std::nullopt, token).image;
                });
            image = co_await std::move(reading);
            const VerticalReframe& resolved = opening.resolved;
            const QRectF crop = opening.panel
                                    .geometry(resolved.sourceWidth, resolved.sourceHeight,
                                              resolved.outputWidth, opening.frameTime)
                                    .sourceRect;
            // Turns the crop from source pixels into fractions: with a source of 1920 × 1080, x =
            // 480 and a width of 960 become 0.25 and 0.5.
            const double width = double(opening.stored.sourceWidth);
            const double height = double(opening.stored.sourceHeight);
            source = SubjectBox{crop.x() / width, crop.y() / height, crop.width() / width,
                                crop.height() / height};
        } else {
            const VideoMediaOverlay& camera = *opening.camera;
            // Taken before the frame is read, so a file replaced during the read fails
            // keepsSources() below.
            identities[camera.sourcePath] = TrackingReprojection::sourceIdentity(camera.sourcePath);
            // From timeline time to time in the camera file: a piece starting at 10 with an offset
            // of 3 shows, at 12, the file's time 12 + 3 − 10 = 5.
            const double time = opening.cameraTime + camera.sourceOffset - camera.start;
            // The end of the piece in its file, capped at the file's length: an offset of 3 and a
            // piece from 10 to 18 give 3 + 8 = 11, or 9 if the file lasts only 9.
            const double before =
                std::min(camera.sourceOffset + (camera.end - camera.start), camera.sourceDuration);
            QCoro::Task<QImage> reading =
                av::VideoMediaSourceFrame::image(camera.sourcePath, time, before, token);
            image = co_await std::move(reading);
            const VideoMediaOverlay placed = VideoMediaSmartLayout::projected(
                camera, opening.stored, opening.frameTime, opening.stored.outputWidth,
                opening.stored.outputHeight());
            // A projected piece without a crop of its own starts with the whole frame.
            source = placed.sourceCrop.value_or(SubjectBox{0, 0, 1, 1});
        }
        // Has to come before the members are used: after a cancellation this component may no
        // longer exist, and the exception leads past the block below.
        token->checkCancellation();
        // A newer job, another load or a changed plan, range or camera piece drops the still in
        // silence. A camera file whose identity changed gets a notice instead.
        if (smart().isCurrentSmartJob(opening.job) && model().loadIdentifier() == opening.load &&
            isCurrentSmartPanelSourceContext(opening.context, opening.camera)) {
            if (!keepsSources(identities, opening.camera)) {
                vertical().showSmartLayoutNotice(changedNotice);
            } else {
                // Plan and context go in before the session, so whatever reacts to
                // smartPanelEditor finds both already in place.
                smartEditorPlan = opening.stored;
                smartEditorContext = opening.context;
                SmartPanelEditSession session(opening.panel.id, std::move(image), source,
                                              opening.panel.fit, 1);
                session.destination = opening.panel.destination;
                session.time = opening.frameTime;
                // Tells how far an applied crop will reach: the scene at this time, or the whole
                // range when there is none.
                session.scopeDescription =
                    smartOf(opening.resolved)->sceneAt(opening.frameTime) ? sceneScope : rangeScope;
                session.importedSourceIdentities = std::move(identities);
                session.webcamSource = opening.camera;
                smartPanelEditor = std::move(session);
            }
        }
    } catch (const CancelledError&) {
    } catch (const std::exception& error) {
        // The token is asked first, so `this` is left alone after a cancellation; the failure of a
        // superseded job raises no alert.
        if (!token->isCancelled() && smart().isCurrentSmartJob(opening.job))
            model().presentAlert(UserAlert(failureTitle, describeError(error)));
    }
    // A cancelled job touches nothing: its editor may be gone.
    if (!token->isCancelled())
        smart().endSmartJob(opening.job);
}

// ---------------------------------------------------------------------------------------------
// Applying, closing

void SmartPanelCropEditing::applySmartPanelCrop(const SubjectBox& source, SmartFitMode fit,
                                                double zoom) {
    EditorViewModel& editor = model();
    // The open editor makes the model busy, so only running work refuses here.
    if (editor.isWorking() || !source.isValid() || !std::isfinite(zoom) || zoom < 1 || zoom > 4)
        return;
    // This refers to the live session, not to a copy. dismissSmartPanelEditor() empties it, so
    // `session` must not be read after that call.
    const std::optional<SmartPanelEditSession>& session = smartPanelEditor;
    // The result counts only against the very plan and context the editor was opened on. A
    // mismatch returns and leaves the editor open, whereas a changed camera file closes it with a
    // notice further down.
    if (!session || !smartEditorPlan ||
        editor.selectionValue(FeatureTable::entry<VerticalReframe>()) != smartEditorPlan ||
        !smartEditorContext ||
        !isCurrentSmartPanelSourceContext(*smartEditorContext, session->webcamSource))
        return;
    const std::optional<VerticalReframe> resolved = smartEditorPlan->resolved(session->time);
    if (!resolved || !smartOf(*resolved))
        return;
    if (!keepsSources(session->importedSourceIdentities, session->webcamSource)) {
        dismissSmartPanelEditor();
        vertical().showSmartLayoutNotice(changedNotice);
        return;
    }
    const SmartLayout& layout = *smartOf(*resolved);
    SmartLayout inForce = SmartLayoutEdits::smartLayout(layout, session->time);
    const auto panel =
        std::find_if(inForce.panels.begin(), inForce.panels.end(),
                     [&](const SmartPanel& each) { return each.id == session->panelID(); });
    if (panel == inForce.panels.end())
        return;
    // An unchanged box, fit and zoom only close the editor, which avoids an undo step that changes
    // nothing.
    if (source == session->source() && fit == session->fit() && zoom == session->zoom()) {
        dismissSmartPanelEditor();
        return;
    }
    SmartPanel changed = panel->reframed(source, session->time);
    changed.fit = fit;
    changed.zoom = zoom;
    // A webcam panel that now has a crop of its own must stop following the webcam's crop; for
    // other panels the flag stays as it was.
    if (changed.webcamGroupID)
        changed.followsWebcamCrop = false;
    *panel = std::move(changed);
    StackedLayout stacked = *resolved->stackedLayout;
    // `layout` still holds all the scenes, so the others pass through untouched. With scenes 0–5
    // and 5–12 and a session time of 7, only the second one gets the new panels.
    stacked.smart = SmartLayoutEdits::replacingSmartPanels(inForce, layout, session->time);
    // The open editor counts as busy: it closes before the store, which refuses while busy.
    dismissSmartPanelEditor();
    vertical().setStackedLayout(stacked);
}

void SmartPanelCropEditing::dismissSmartPanelEditor() {
    // Emptied together, since plan and context have a meaning only beside a session. With nothing
    // open the values simply stay empty.
    smartPanelEditor = std::nullopt;
    smartEditorPlan.reset();
    smartEditorContext.reset();
}

void SmartPanelCropEditing::clearDocument() {
    // The session holds a still and a plan of the document being cleared, so it must not outlast
    // it.
    dismissSmartPanelEditor();
}

} // namespace morvane
