/*
 * Takes a subject from a chooser shown on one frame to a stored change of the 9:16 plan. A prepare
 * command narrows the scope at the editing time to a span, keeps that span with the plan and its
 * context in `request`, and reads the chooser's frame on a worker. The picked subject then either
 * becomes a manual key at once or starts a second worker job that follows it over the span. Both
 * ways end in commitVerticalTracking(), which builds the new plan from the request's snapshot and
 * not from the live one. A worker's result is used only while its job id is current and its
 * context still holds, so an edit made meanwhile is not overwritten.
 */
#include "reframe/editing/VerticalTrackingEditing.h"

#include "core/MorvaneError.h"
#include "core/UserAlert.h"
#include "document/FeatureTable.h"
#include "editor/EditorActivity.h"
#include "editor/EditorCommandRegistry.h"
#include "editor/EditorTransport.h"
#include "editor/EditorViewModel.h"
#include "platform/CancelledError.h"
#include "platform/ErrorDescription.h"
#include "platform/WorkerTask.h"
#include "platform/vision/OpenCvPersonDetector.h"
#include "reframe/editing/EditorVerticalTrackingRepair.h"
#include "reframe/editing/SmartLayoutEdits.h"
#include "reframe/editing/VerticalPlanEdits.h"
#include "reframe/editing/VerticalReframeEditing.h"
#include "tracking/render/BlurObjectTracker.h"

#include <algorithm>

namespace morvane {

namespace {

using Action = TrackingRequest::Action;
using SelectionKind = TimelineSelection::Kind;

// Each check of the commit that calls this comes before recordEdit(), so a refusal leaves the
// stored plan and the undo history alone. Being noreturn, it lets the code after a check use the
// value without an else branch.
[[noreturn]] void refuse() {
    throw MorvaneError(MorvaneError::Case::invalidRange);
}

// The pointer leads into the caller's vector, so it is valid only while that vector lives and is
// not resized.
const SmartPanel* findPanel(const std::vector<SmartPanel>& panels, const QUuid& id) {
    const auto found = std::find_if(panels.begin(), panels.end(),
                                    [&](const SmartPanel& panel) { return panel.id == id; });
    return found == panels.end() ? nullptr : &*found;
}

// No interval counts as too short; one of exactly the minimum length passes.
bool lastsLongEnough(const std::optional<BaseTimelineRange>& interval) {
    return interval &&
           interval->end - interval->start >= VerticalTrackingEditing::minimumTrackingSpan;
}

// Answers by reference: one shared empty optional when there is no plan or no two-halves layout,
// otherwise the plan's own member, which must not be used after the plan is gone.
const std::optional<SmartLayout>& smartOf(const std::optional<VerticalReframe>& plan) {
    static const std::optional<SmartLayout> none;
    return plan && plan->stackedLayout ? plan->stackedLayout->smart : none;
}
// A plan itself would be copied into a temporary that the answer outlives.
void smartOf(const VerticalReframe&) = delete;

} // namespace

// The callbacks registered here read the published flags through `this`, so they must not be
// called once this component is destroyed.
VerticalTrackingEditing::VerticalTrackingEditing(EditorContext& context,
                                                 VerticalReframeEditing& verticalComponent)
    : trackingSetup(&context.notifications, Topic::jobs),
      showsTrackingSetup(&context.notifications, Topic::jobs, false),
      isPreparingTracking(&context.notifications, Topic::jobs, false),
      isTrackingPerson(&context.notifications, Topic::jobs, false), context(context),
      verticalEditing(verticalComponent), job(context) {
    using Kind = EditorActivity::Kind;
    context.activity.add(Kind::job, QStringLiteral("isPreparingTracking"),
                         [this] { return isPreparingTracking.get(); });
    context.activity.add(Kind::job, QStringLiteral("isTrackingPerson"),
                         [this] { return isTrackingPerson.get(); });
    context.activity.add(Kind::modal, QStringLiteral("showsTrackingSetup"),
                         [this] { return showsTrackingSetup.get(); });
    // Closing the window closes the chooser first; the close goes on to its busy test.
    context.activity.addCloseCheck([this] {
        if (showsTrackingSetup)
            dismissTrackingSetup();
        return false;
    });
    // The command is enabled by the same rule that prepareTrackingSetup() tests again when it
    // runs, because the state can change between the two.
    context.commands.add({QStringLiteral("tracking"),
                          QStringLiteral("Вертикальный кадр 9:16…"),
                          {},
                          [this] { return canConfigureTracking(); },
                          [this] { prepareTrackingSetup(); }});
    context.commands.showsTrackingSetup = [this] { return showsTrackingSetup.get(); };
}

// ---------------------------------------------------------------------------------------------
// Services

std::shared_ptr<const PersonTrackingService> VerticalTrackingEditing::personTracker() const {
    // Built on first use and then kept, so a tracker given to setPersonTracker() earlier means the
    // default detector is not created at all.
    if (!service)
        service = std::make_shared<const PersonTrackingService>(
            std::make_shared<vision::OpenCvPersonDetector>(),
            std::make_shared<BlurObjectTracker>());
    return service;
}

void VerticalTrackingEditing::setPersonTracker(
    std::shared_ptr<const PersonTrackingService> tracker) {
    // A job already running holds its own shared pointer and finishes with the tracker it started
    // with.
    service = std::move(tracker);
}

// ---------------------------------------------------------------------------------------------
// Enable rules

bool VerticalTrackingEditing::canConfigureTracking() const {
    const EditorViewModel& editor = model();
    if (!editor.sourceURL->has_value() || editor.isBusy() || !editor.player().currentItem() ||
        editor.selectionAudioOnly)
        return false;
    const std::optional<VerticalTrackingScope> scope =
        vertical().verticalTrackingScope(vertical().verticalScopeTime());
    // Whole-frame tracking needs a plan without halves, or no plan yet. Smart panels are tracked
    // through their own commands, which go by canTrackSmartPanel() and similar tests.
    return scope && scope->end - scope->start >= minimumTrackingSpan &&
           (!scope->plan || !scope->plan->stackedLayout);
}

bool VerticalTrackingEditing::canContinueTracking() const {
    if (!canConfigureTracking())
        return false;
    // canConfigureTracking() has just found a scope at this same time, which is why the optional
    // is dereferenced without a test.
    const VerticalTrackingScope scope =
        *vertical().verticalTrackingScope(vertical().verticalScopeTime());
    // The scope is looked up at the clamped time, the repair starts at the real playhead. With IN
    // 5, OUT 10 and the playhead at 12, the lookup happens just under 10 and can succeed, so the
    // playhead has to be tested against the scope separately.
    const double now = model().currentTime;
    return scope.plan && scope.start <= now && now < scope.end &&
           lastsLongEnough(EditorVerticalTrackingRepair::interval(*scope.plan, now, scope.end));
}

// A correction writes a key at one moment, so no minimum span is asked for, only a plan without
// halves and a playhead inside the half-open IN–OUT range.
bool VerticalTrackingEditing::canCorrectVerticalTracking() const {
    const EditorViewModel& editor = model();
    if (editor.isBusy() || editor.selectionAudioOnly)
        return false;
    const std::optional<VerticalReframe> plan = vertical().verticalEditingPlan();
    const double now = editor.currentTime;
    return plan && !plan->stackedLayout && editor.inPoint <= now && now < editor.outPoint;
}

std::optional<VerticalTrackingScope> VerticalTrackingEditing::smartScope() const {
    std::optional<VerticalTrackingScope> scope =
        vertical().verticalTrackingScope(vertical().verticalScopeTime());
    // A scope is returned only when its plan has a smart layout, so callers may dereference
    // smartOf(scope->plan) directly.
    if (!scope || !smartOf(scope->plan))
        return std::nullopt;
    return scope;
}

bool VerticalTrackingEditing::canTrackSmartPanel(const QUuid& id) const {
    const EditorViewModel& editor = model();
    if (editor.isBusy() || editor.selectionAudioOnly)
        return false;
    const std::optional<VerticalTrackingScope> scope = smartScope();
    if (!scope)
        return false;
    const SmartLayout& layout = *smartOf(scope->plan);
    const double at = vertical().verticalScopeTime();
    // The panel must be part of the layout at the editing time. One that belongs to a webcam group
    // is not tracked.
    const SmartPanel* panel = findPanel(layout.panelsAt(at), id);
    if (!panel || panel->webcamGroupID)
        return false;
    const SmartScene* scene = layout.sceneAt(at);
    // Tracking may not run past the scene or the scope, whichever ends first: a scene ending at 20
    // in a scope ending at 15 gives 15. Without a scene the scope's end is the limit.
    const double limit = std::min(scene ? scene->end : scope->end, scope->end);
    const double now = editor.currentTime;
    return scope->start <= now &&
           lastsLongEnough(EditorVerticalTrackingRepair::interval(*panel, now, limit));
}

// ---------------------------------------------------------------------------------------------
// The pending request

bool VerticalTrackingEditing::isContinuingTracking() const {
    return request && request->action == Action::repair;
}

bool VerticalTrackingEditing::isManualTrackingCorrection() const {
    return request && request->action == Action::manual;
}

QString VerticalTrackingEditing::trackingSetupTitle() const {
    // The panel is looked up in the layout now in force, so if it is no longer there the title
    // falls back to the general ones below. `inForce` is held in the condition to keep the panel
    // pointer valid while its title is read.
    if (request && request->panelID) {
        if (const std::optional<SmartLayout> inForce = vertical().activeSmartLayout())
            if (const SmartPanel* panel = findPanel(inForce->panels, *request->panelID))
                return (request->action == Action::manual ? QStringLiteral("Коррекция: ")
                                                          : QStringLiteral("Отслеживание: ")) +
                       panel->title;
    }
    return isManualTrackingCorrection() ? QStringLiteral("Ручной ключ кадрирования")
                                        : QStringLiteral("Отслеживание объекта 9:16");
}

// A pending request gives its narrowed span, so one from 12 to 20 reports 8 seconds. Without a
// request the answer is IN–OUT, held at zero if OUT lies before IN.
double VerticalTrackingEditing::trackingAnalysisDuration() const {
    if (request)
        return request->end - request->start;
    return std::max(0.0, model().outPoint - model().inPoint);
}

// ---------------------------------------------------------------------------------------------
// Opening the chooser

void VerticalTrackingEditing::prepareTrackingSetup() {
    // This same command is handed over to be run again after the wait. The enable rule is tested
    // only below, so the repeated run judges the state of its own moment.
    if (ReframeJob::waitsForAnalysisCopy(model(), [this] { prepareTrackingSetup(); }))
        return;
    if (!canConfigureTracking())
        return;
    // A first tracking begins at the start of the scope, wherever the playhead stands.
    if (const std::optional<VerticalTrackingScope> scope =
            vertical().verticalTrackingScope(vertical().verticalScopeTime()))
        prepareTrackingSetup(*scope, scope->start, Action::initial, std::nullopt);
}

void VerticalTrackingEditing::prepareTrackingContinuation() {
    if (ReframeJob::waitsForAnalysisCopy(model(), [this] { prepareTrackingContinuation(); }))
        return;
    if (!canContinueTracking())
        return;
    // A continuation begins at the playhead and keeps the scope's end, which the shared overload
    // may pull in further.
    if (const std::optional<VerticalTrackingScope> scope =
            vertical().verticalTrackingScope(vertical().verticalScopeTime()))
        prepareTrackingSetup(*scope, model().currentTime, Action::repair, std::nullopt);
}

void VerticalTrackingEditing::prepareManualTrackingCorrection() {
    if (ReframeJob::waitsForAnalysisCopy(model(), [this] { prepareManualTrackingCorrection(); }))
        return;
    if (!canCorrectVerticalTracking())
        return;
    if (const std::optional<VerticalTrackingScope> scope =
            vertical().verticalTrackingScope(vertical().verticalScopeTime()))
        prepareTrackingSetup(*scope, model().currentTime, Action::manual, std::nullopt);
}

void VerticalTrackingEditing::prepareTrackingSetup(const VerticalTrackingScope& scope, double from,
                                                   Action action, std::optional<QUuid> panelID) {
    // Shared by the frame and panel commands: it settles the span, stores the request and starts
    // reading the frame. Each early return comes before job.renew(), so a call that is turned down
    // leaves an earlier request and its job as they were.
    if (!(scope.start <= from && from < scope.end))
        return;
    double end = scope.end;
    const std::optional<VerticalTrackingContext> taken = vertical().verticalTrackingContext();
    if (!taken)
        return;
    const std::optional<SmartLayout>& layout = smartOf(scope.plan);
    const SmartScene* scene = layout ? layout->sceneAt(from) : nullptr;
    if (!panelID) {
        // With a plan in place, tracking covers only the interval the repair gives from `from` on:
        // for a start of 4 and a scope end of 12, an interval ending at 9 makes the request 4 to
        // 9. With no plan the whole rest of the scope is taken, and a manual key needs no
        // interval.
        if (scope.plan && action != Action::manual) {
            const std::optional<BaseTimelineRange> interval =
                EditorVerticalTrackingRepair::interval(*scope.plan, from, end);
            if (!interval)
                return;
            end = interval->end;
        }
    } else {
        if (!layout)
            return;
        const SmartPanel* panel = findPanel(layout->panelsAt(from), *panelID);
        if (!panel)
            return;
        // The scene's end is applied before the interval is asked for, so the request cannot reach
        // into the next scene. The end also goes to the panel's correction as its limit.
        if (scene)
            end = std::min(scene->end, end);
        if (action != Action::manual) {
            const std::optional<BaseTimelineRange> interval =
                EditorVerticalTrackingRepair::interval(*panel, from, end);
            if (!interval)
                return;
            end = interval->end;
        }
    }
    // Tested on the narrowed span, since a long scope can still leave too little to track. A
    // manual key is exempt because it needs one moment only.
    if (action != Action::manual && end - from < minimumTrackingSpan)
        return;

    // The new id ties later results to this request; the tracking started from the chooser goes on
    // under it.
    const QUuid id = job.renew();
    EditorViewModel& editor = model();
    editor.showInspectorSection(InspectorSection::vertical);
    editor.transport().scrub(from);
    // The values are positional, and `from` and `end` have the same type, so swapping them would
    // still compile. `scope.plan` is the plan to be changed, while the context holds the plan into
    // which the changed one is put back.
    request = TrackingRequest{from,       end,
                              scope.plan, *taken,
                              action,     scope.pieceIndex,
                              panelID,    scene ? std::optional(scene->id) : std::nullopt};
    // Raised before the start because runPreparation() lowers it at its end; raising it afterwards
    // could undo that.
    isPreparingTracking = true;
    job.start(preparationSlot, [this, id, context = *taken, from](CancellationTokenPtr token) {
        return runPreparation(id, context, from, std::move(token));
    });
}

// The parameters are taken by value because the coroutine goes on after the call that started it
// has returned.
QCoro::Task<void> VerticalTrackingEditing::runPreparation(QUuid id, VerticalTrackingContext taken,
                                                          double at, CancellationTokenPtr token) {
    std::optional<TrackingSetup> setup;
    std::optional<QString> failure;
    try {
        const std::shared_ptr<const PersonTrackingService> tracker = personTracker();
        // The worker gets copies and a shared tracker but no `this`, so it does not depend on the
        // editor living until the read ends.
        QCoro::Task<TrackingSetup> reading =
            runOnWorker([tracker, url = taken.analysisURL, at, token] {
                return tracker->prepare(url, at, token);
            });
        setup = co_await std::move(reading);
        token->checkCancellation();
    } catch (const CancelledError&) {
    } catch (const std::exception& error) {
        // Only the text is kept here; the alert has to wait for the cancellation and context tests
        // below.
        failure = describeError(error);
    }
    // A cancelled job touches nothing: its editor may be gone.
    if (token->isCancelled() || !job.names(id))
        co_return;
    // If the plan, the range or the source changed during the read, neither the chooser nor an
    // alert appears, as both would speak of a state that is gone.
    if (vertical().isCurrentVerticalTrackingContext(taken)) {
        if (setup) {
            // The setup is stored before the flag is raised, so whoever reacts to the flag finds
            // it in place.
            trackingSetup = std::move(*setup);
            showsTrackingSetup = true;
        } else if (failure) {
            model().presentAlert(UserAlert(preparationFailureTitle, *failure));
        }
    }
    isPreparingTracking = false;
}

// ---------------------------------------------------------------------------------------------
// Tracking the chosen subject

void VerticalTrackingEditing::startPersonTracking(const SubjectBox& subject) {
    EditorViewModel& editor = model();
    // The context is compared again because time passes while the chooser is open. If anything
    // here fails, the pick is ignored without an alert.
    if (editor.isWorking() || !showsTrackingSetup || !trackingSetup->has_value() || !request ||
        !subject.isValid() || !vertical().isCurrentVerticalTrackingContext(request->context) ||
        !editor.mediaInfo->has_value())
        return;
    const QUuid id = job.current();
    // The chooser is closed by hand because dismissTrackingSetup() would also drop the request,
    // which is still needed below.
    showsTrackingSetup = false;
    trackingSetup = std::nullopt;
    // The work goes on with a copy, since the member can be reset or replaced while the job runs.
    const TrackingRequest taken = *request;
    // A manual key needs only the subject's centre, so it is committed here without a worker. The
    // request is dropped whether the commit succeeds or is refused.
    if (taken.action == Action::manual) {
        try {
            commitVerticalTracking(std::nullopt, subject, taken);
        } catch (const std::exception& error) {
            editor.presentAlert(UserAlert(manualKeyFailureTitle, describeError(error)));
        }
        request.reset();
        return;
    }
    isTrackingPerson = true;
    editor.reportProgress(0);
    editor.reportOperation(taken.action == Action::repair ? repairingText : trackingText);
    // The frame size is read now and passed by value, so the worker does not have to reach into
    // the editor model.
    const MediaInfo& info = *editor.mediaInfo.get();
    job.start(trackingSlot, [this, id, taken, subject, width = info.width,
                             height = info.height](CancellationTokenPtr token) {
        return runTracking(id, taken, subject, width, height, std::move(token));
    });
}

QCoro::Task<void> VerticalTrackingEditing::runTracking(QUuid id, TrackingRequest taken,
                                                       SubjectBox subject, std::int64_t width,
                                                       std::int64_t height,
                                                       CancellationTokenPtr token) {
    try {
        const std::shared_ptr<const PersonTrackingService> tracker = personTracker();
        const std::function<void(double)> report = job.progress(id);
        QCoro::Task<VerticalReframe> following =
            runOnWorker([tracker, taken, subject, width, height, report, token] {
                return tracker->track(taken.context.analysisURL, taken.start, taken.end, subject,
                                      width, height, report, token);
            });
        const VerticalReframe tracked = co_await std::move(following);
        token->checkCancellation();
        // The commit stands inside the try block, so an exception from it is reported the same way
        // as a failure of the tracker.
        if (job.names(id) && vertical().isCurrentVerticalTrackingContext(taken.context))
            commitVerticalTracking(tracked, subject, taken);
    } catch (const CancelledError&) {
    } catch (const std::exception& error) {
        // A failure of a cancelled or replaced job, or one whose context no longer holds, is
        // dropped without an alert.
        if (!token->isCancelled() && job.names(id) &&
            vertical().isCurrentVerticalTrackingContext(taken.context))
            model().presentAlert(UserAlert(trackingFailureTitle, describeError(error)));
    }
    // After a cancel or a newer request, the flag and `request` are no longer this job's to clear:
    // cancelPersonTracking() does it itself, and a newer request has its own values there.
    if (token->isCancelled() || !job.names(id))
        co_return;
    isTrackingPerson = false;
    request.reset();
}

// ---------------------------------------------------------------------------------------------
// Committing a result

void VerticalTrackingEditing::commitVerticalTracking(const std::optional<VerticalReframe>& result,
                                                     const SubjectBox& subject,
                                                     const TrackingRequest& taken) {
    // The new plan comes from the request's snapshot in four ways: a key or a tracked result, each
    // for the whole frame or for one panel. The shared steps at the end check it, put it back into
    // the selection's plan and store it.
    const double t0 = taken.start;
    const std::optional<VerticalReframe>& previous = taken.previous;
    // The centre is a fraction of the frame: a box at x 0.2 with width 0.3 gives 0.35. The clamp
    // holds a centre beyond an edge at 0 or 1.
    const ReframeSample::Center center{std::clamp(subject.x + subject.width / 2, 0.0, 1.0),
                                       std::clamp(subject.y + subject.height / 2, 0.0, 1.0)};
    const bool manual = taken.action == Action::manual;
    VerticalReframe plan;
    if (!taken.panelID) {
        if (manual) {
            if (!previous)
                refuse();
            plan = EditorVerticalTrackingRepair::correcting(*previous, center, t0);
            // A key the plan cannot take leaves it as it was: nothing to record.
            if (plan == *previous)
                refuse();
        } else {
            if (!result)
                refuse();
            // A first plan is the tracker's result as it is, except for the width. A piece with no
            // plan of its own takes the width of the selection's plan, so if that is 720 the piece
            // gets 720 too; the service's default applies only when there is no such plan.
            if (!previous) {
                plan = *result;
                plan.outputWidth = taken.context.plan ? taken.context.plan->outputWidth
                                                      : PersonTrackingService::planOutputWidth;
            } else {
                // With an earlier plan the result is merged into it, since the request may cover
                // only part of its time.
                plan = EditorVerticalTrackingRepair::replacing(*previous, *result);
            }
        }
    } else {
        const std::optional<SmartLayout>& layout = smartOf(previous);
        if (!layout)
            refuse();
        const SmartScene* scene = layout->sceneAt(t0);
        // The scene at the start must be the one noted when the chooser was opened. Two empty
        // values match, so a layout without a scene there passes.
        if ((scene ? std::optional(scene->id) : std::nullopt) != taken.sceneID)
            refuse();
        // A working copy of the layout at `t0`. Only the chosen panel is changed in it before
        // replacingSmartPanels() puts the panels back into the full layout.
        SmartLayout inForce = SmartLayoutEdits::smartLayout(*layout, t0);
        const auto found =
            std::find_if(inForce.panels.begin(), inForce.panels.end(),
                         [&](const SmartPanel& panel) { return panel.id == *taken.panelID; });
        if (found == inForce.panels.end())
            refuse();
        SmartPanel changed;
        if (manual) {
            // The request's end limits the correction. A panel that comes back equal means the key
            // changed nothing, and no empty undo step should be recorded.
            changed = EditorVerticalTrackingRepair::correcting(*found, center, t0, taken.end);
            if (changed == *found)
                refuse();
        } else {
            if (!result)
                refuse();
            changed = EditorVerticalTrackingRepair::replacing(*found, *result);
        }
        *found = std::move(changed);
        // Starting from a copy keeps the rest of the plan. The two-halves layout must exist here,
        // because smartOf() found a smart layout inside it.
        plan = *previous;
        plan.stackedLayout->smart = SmartLayoutEdits::replacingSmartPanels(inForce, layout, t0);
    }
    if (!plan.isValid())
        refuse();
    // Puts the changed plan into the selection's plan, at the piece index noted in the request. An
    // empty answer means it could not be placed, and the commit is refused.
    std::optional<VerticalReframe> root = VerticalPlanEdits::replacingVerticalTrackingChild(
        plan, taken.context.plan, taken.pieceIndex);
    if (!root)
        refuse();

    EditorViewModel& editor = model();
    // The undo step is recorded before the store, so that undoing returns to the plan before this
    // edit.
    editor.recordEdit();
    editor.storeSelectionValue(FeatureTable::entry<VerticalReframe>(), std::move(root));
    editor.syncSelectedSegment();
    editor.transport().scrub(t0);
    // Selects the range that holds the new key and turns on crop editing, so the user can adjust
    // it further. The test is half-open: for `t0` = 8 a range from 4 to 8 does not match, one from
    // 8 to 12 does.
    if (manual && !taken.panelID) {
        const auto range = std::find_if(
            plan.manualRanges.begin(), plan.manualRanges.end(),
            [&](const ManualReframeRange& each) { return each.start <= t0 && t0 < each.end; });
        if (range != plan.manualRanges.end()) {
            editor.setSelectedTimelineID(range->id, SelectionKind::manualRange);
            vertical().setEditingManualReframe(true);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Cancelling, closing, the loss warning

void VerticalTrackingEditing::cancelPersonTracking() {
    job.cancel(trackingSlot);
    context.jobs.cancel(preparationSlot);
    // A cancelled coroutine returns without touching the flags, so they have to be lowered here or
    // the editor would go on reporting a job.
    isPreparingTracking = false;
    isTrackingPerson = false;
    dismissTrackingSetup();
}

// Also ends a frame read that is still under way. With the request gone, a late pick from the
// chooser does nothing in startPersonTracking().
void VerticalTrackingEditing::dismissTrackingSetup() {
    job.cancel(preparationSlot);
    isPreparingTracking = false;
    showsTrackingSetup = false;
    trackingSetup = std::nullopt;
    request.reset();
}

void VerticalTrackingEditing::showTrackingLoss() {
    EditorViewModel& editor = model();
    // This reads the selection's own plan, not that of the piece at the editing time, and looks
    // for the first uncertain moment across the whole of IN–OUT.
    const std::optional<VerticalReframe>& plan =
        editor.selectionValue(FeatureTable::entry<VerticalReframe>());
    if (editor.isBusy() || !plan)
        return;
    const std::optional<double> lost = plan->firstUncertainTime(editor.inPoint, editor.outPoint);
    if (!lost)
        return;
    editor.transport().scrub(*lost);
    timelineFocusRequestForCursor();
}

void VerticalTrackingEditing::timelineFocusRequestForCursor() {
    model().transport().requestTimelineFocus();
}

// ---------------------------------------------------------------------------------------------
// One smart panel

std::optional<SmartPanel> VerticalTrackingEditing::trackablePanel(const QUuid& id) const {
    // The panel is returned as a copy because the layout it is found in is local to this call.
    const std::optional<SmartLayout> inForce = vertical().activeSmartLayout();
    const SmartPanel* panel = inForce ? findPanel(inForce->panels, id) : nullptr;
    if (!panel || panel->webcamGroupID)
        return std::nullopt;
    return *panel;
}

void VerticalTrackingEditing::prepareSmartPanelTracking(const QUuid& id, bool fromCursor) {
    // Tested before the wait so that a panel which cannot be tracked does not start one. The same
    // conditions are tested again below, because the repeated run comes later.
    if (!trackablePanel(id))
        return;
    // The continuation copies `id`, since the caller's reference may be gone by the time it runs.
    if (ReframeJob::waitsForAnalysisCopy(
            model(), [this, id, fromCursor] { prepareSmartPanelTracking(id, fromCursor); }))
        return;
    const EditorViewModel& editor = model();
    if (editor.isBusy() || editor.selectionAudioOnly)
        return;
    const std::optional<VerticalTrackingScope> scope = smartScope();
    if (!scope)
        return;
    const SmartLayout& layout = *smartOf(scope->plan);
    const double at = vertical().verticalScopeTime();
    const SmartPanel* panel = findPanel(layout.panelsAt(at), id);
    if (!panel || panel->webcamGroupID)
        return;
    // From the cursor it is a repair starting at the playhead. Otherwise tracking starts where
    // both the scene and the scope have begun: a scene from 3 in a scope from 5 starts at 5.
    if (fromCursor) {
        prepareTrackingSetup(*scope, editor.currentTime, Action::repair, id);
    } else {
        const SmartScene* scene = layout.sceneAt(at);
        prepareTrackingSetup(*scope, scene ? std::max(scope->start, scene->start) : scope->start,
                             Action::initial, id);
    }
}

void VerticalTrackingEditing::prepareSmartPanelManualCorrection(const QUuid& id) {
    if (!trackablePanel(id))
        return;
    if (ReframeJob::waitsForAnalysisCopy(model(),
                                         [this, id] { prepareSmartPanelManualCorrection(id); }))
        return;
    const EditorViewModel& editor = model();
    if (editor.isBusy() || editor.selectionAudioOnly)
        return;
    const std::optional<VerticalTrackingScope> scope = smartScope();
    if (!scope)
        return;
    const SmartPanel* panel =
        findPanel(smartOf(scope->plan)->panelsAt(vertical().verticalScopeTime()), id);
    if (!panel || panel->webcamGroupID)
        return;
    // As a manual action this skips the interval and the minimum span, so a key can be set close
    // to the end of a scene.
    prepareTrackingSetup(*scope, editor.currentTime, Action::manual, id);
}

void VerticalTrackingEditing::selectSmartPanelManualKey(const QUuid& panelID, const QUuid& keyID) {
    EditorViewModel& editor = model();
    if (editor.isBusy())
        return;
    const std::optional<SmartLayout> inForce = vertical().activeSmartLayout();
    const SmartPanel* panel = inForce ? findPanel(inForce->panels, panelID) : nullptr;
    if (!panel || !panel->manualRanges)
        return;
    // Stops at the first key with this id and moves the playhead to its time; an unknown id leaves
    // the playhead and the inspector alone.
    for (const ManualReframeRange& range : *panel->manualRanges)
        for (const ManualReframeKey& key : range.keys)
            if (key.id == keyID) {
                editor.showInspectorSection(InspectorSection::vertical);
                editor.transport().scrub(key.time);
                timelineFocusRequestForCursor();
                return;
            }
}

// Common path for changing one panel's keys. `edit` gets the panel and returns the changed one, or
// nothing when there is nothing to change, in which case no store takes place. The layout is a
// local copy until setSmartLayout() takes it.
void VerticalTrackingEditing::editSmartPanelKeys(
    const QUuid& panelID, const std::function<std::optional<SmartPanel>(const SmartPanel&)>& edit) {
    if (model().isBusy())
        return;
    std::optional<SmartLayout> inForce = vertical().activeSmartLayout();
    if (!inForce)
        return;
    const auto found = std::find_if(inForce->panels.begin(), inForce->panels.end(),
                                    [&](const SmartPanel& panel) { return panel.id == panelID; });
    if (found == inForce->panels.end())
        return;
    std::optional<SmartPanel> changed = edit(*found);
    if (!changed)
        return;
    *found = std::move(*changed);
    vertical().setSmartLayout(*inForce);
}

void VerticalTrackingEditing::removeSmartPanelManualKey(const QUuid& panelID, const QUuid& keyID) {
    editSmartPanelKeys(panelID, [&](const SmartPanel& panel) -> std::optional<SmartPanel> {
        // The key is looked for first, so an id that is in none of the ranges ends without a
        // store.
        if (!panel.manualRanges ||
            std::none_of(panel.manualRanges->begin(), panel.manualRanges->end(),
                         [&](const ManualReframeRange& range) {
                             return std::any_of(
                                 range.keys.begin(), range.keys.end(),
                                 [&](const ManualReframeKey& key) { return key.id == keyID; });
                         }))
            return std::nullopt;
        return EditorVerticalTrackingRepair::removing(panel, keyID);
    });
}

void VerticalTrackingEditing::clearSmartPanelManualKeys(const QUuid& panelID) {
    editSmartPanelKeys(panelID, [](const SmartPanel& panel) -> std::optional<SmartPanel> {
        // Missing and empty ranges are treated alike: nothing to clear, so nothing is stored.
        if (!panel.manualRanges || panel.manualRanges->empty())
            return std::nullopt;
        return EditorVerticalTrackingRepair::clearing(panel);
    });
}

// ---------------------------------------------------------------------------------------------
// EditorComponent

void VerticalTrackingEditing::clearDocument() {
    // Ends the frame read and the tracking, closes the chooser and drops the request, so nothing
    // taken from the old document is left pending.
    cancelPersonTracking();
}

} // namespace morvane
