/*
 * Finds people for the panels of a smart layout, tracks them, proposes scenes and edits those
 * scenes, writing each accepted result back into the selection's vertical plan. The three long
 * commands share one job and one slot: each checks its preconditions at once, takes a snapshot of
 * the plan and starts a coroutine that reads frames on a worker. On resuming, the coroutine checks
 * its token first, and before storing it also checks the job id and that the snapshot still
 * matches. Scene edits need no job: they change a local copy of the layout and store it whole. A
 * separate list of tracking losses is rebuilt on request and searched by time.
 */
#include "reframe/editing/SmartLayoutEditing.h"

#include "core/UserAlert.h"
#include "document/FeatureTable.h"
#include "editor/EditorActivity.h"
#include "editor/EditorTransport.h"
#include "editor/EditorViewModel.h"
#include "media/VideoMediaSmartLayout.h"
#include "platform/CancelledError.h"
#include "platform/ErrorDescription.h"
#include "platform/WorkerTask.h"
#include "reframe/VerticalReframe.h"
#include "reframe/editing/EditorVerticalTrackingRepair.h"
#include "reframe/editing/SmartLayoutEdits.h"
#include "reframe/editing/SmartLayoutError.h"
#include "reframe/editing/VerticalPlanEdits.h"
#include "reframe/editing/VerticalReframeEditing.h"
#include "reframe/editing/VerticalTrackingEditing.h"
#include "reframe/render/VideoSceneObserver.h"

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

// A tracked hero whose start is further than this from the scene's start was chosen on
// another frame.
constexpr double subjectTimeTolerance = 0.001;
// A hero piece with more uncertain time than this lost its subject.
constexpr double lostTolerance = 0.01;
// Applies when selectSmartScene is given an expected start: a scene whose start differs by this
// much or more is not the one meant.
constexpr double sceneStartTolerance = 0.000001;

// Returns a reference into the plan, or to a static empty optional when there is no plan or no
// stacked layout, so callers can test the answer without copying a layout. The plan must stay
// alive and unchanged while the reference is in use.
const std::optional<SmartLayout>& smartOf(const std::optional<VerticalReframe>& plan) {
    static const std::optional<SmartLayout> none;
    return plan && plan->stackedLayout ? plan->stackedLayout->smart : none;
}
// A plan itself would be copied into a temporary that the answer outlives.
void smartOf(const VerticalReframe&) = delete;

// A person's box widened into the source region of a hero panel.
SubjectBox heroSource(const SubjectBox& box) {
    // Adds 0.35 of the width on each side and 0.15 of the height at the top and bottom. A box at x
    // 0.4, y 0.2, 0.2 wide and 0.4 high becomes x 0.33, y 0.14, 0.34 wide and 0.52 high.
    SubjectBox source{box.x - 0.35 * box.width, box.y - 0.15 * box.height, 1.7 * box.width,
                      1.3 * box.height};
    // The size is settled before the position, because the largest allowed x and y depend on it. A
    // box at x 0.9 with width 0.2 is widened to x 0.83 and width 0.34, then moved back to x 0.66
    // so that it ends at the frame's edge.
    source.width = std::clamp(source.width, 0.005, 1.0);
    source.height = std::clamp(source.height, 0.005, 1.0);
    source.x = std::min(std::max(source.x, 0.0), 1 - source.width);
    source.y = std::min(std::max(source.y, 0.0), 1 - source.height);
    return source;
}

// The scenes of a layout, or one scene over start…end with its panels when it has none.
std::vector<SmartScene> scenesOrWhole(const SmartLayout& layout, double start, double end,
                                      bool keepsBands) {
    // A list that is present but empty is returned as it is; the single scene is made up only when
    // there is no list at all.
    if (layout.scenes)
        return *layout.scenes;
    SmartScene whole;
    whole.start = start;
    whole.end = end;
    whole.panels = layout.panels;
    // The band settings matter to a caller that stores the scene, as splitting does. Collecting
    // losses reads just the times and the panels, so it leaves them out.
    if (keepsBands) {
        whole.primaryOnTop = layout.primaryOnTop;
        whole.topFraction = layout.topFraction;
    }
    return {whole};
}

} // namespace

// What the scene analysis started from. Its result is stored only if the load identifier, the plan
// and the media overlays all still compare equal, because the new layout is built on this plan and
// these overlays.
struct SmartLayoutEditing::AnalysisOrigin {
    QUuid load;
    VerticalReframe plan;
    CowVector<VideoMediaOverlay> media;
};

SmartLayoutEditing::SmartLayoutEditing(EditorContext& context,
                                       VerticalReframeEditing& verticalComponent,
                                       VerticalTrackingEditing& trackingComponent)
    : isPreparingSmartLayout(&context.notifications, Topic::jobs, false), context(context),
      verticalEditing(verticalComponent), trackingEditing(trackingComponent), job(context) {
    context.activity.add(EditorActivity::Kind::job, QStringLiteral("isPreparingSmartLayout"),
                         [this] { return isPreparingSmartLayout.get(); });
    // The loss list is derived from the plan, and none of the edits here rebuild it directly: it
    // is refreshed when the vertical component fires this callback.
    vertical().refreshSmartTrackingLosses.add([this] { refreshSmartTrackingLosses(); });
}

// Replaces the analysis that runAnalysis uses; an empty function brings back the default one. The
// choice is copied when the coroutine launches its worker, so a running analysis keeps the one it
// began with.
void SmartLayoutEditing::setSceneAnalysis(AnalyzeScenes analysis) {
    sceneAnalysis = std::move(analysis);
}

// ---------------------------------------------------------------------------------------------
// Tracking losses

void SmartLayoutEditing::refreshSmartTrackingLosses() {
    losses.clear();
    if (const std::optional<VerticalReframe>& plan =
            model().selectionValue(FeatureTable::entry<VerticalReframe>()))
        collectLosses(*plan, plan->start, plan->end);
    // smartTrackingLostIDs finds its interval by binary search, so the list must be ordered by
    // start before anyone reads it.
    std::stable_sort(losses.begin(), losses.end(),
                     [](const SmartTrackingLossInterval& a, const SmartTrackingLossInterval& b) {
                         return a.start < b.start;
                     });
}

// Walks the plan recursively, narrowing the window to each piece and then to each scene. In a
// window of 0…10, a piece at 4…12 with a scene at 3…7 gives the interval 4…7. Pieces without a
// plan add nothing.
void SmartLayoutEditing::collectLosses(const VerticalReframe& plan, double start, double end) {
    if (plan.timelinePlans) {
        for (const TimedVerticalReframe& piece : *plan.timelinePlans)
            if (piece.plan)
                collectLosses(*piece.plan, std::max(start, piece.start), std::min(end, piece.end));
        // A plan made of pieces is described by them alone; its own stacked layout is not looked
        // at.
        return;
    }
    if (!plan.stackedLayout || !plan.stackedLayout->smart)
        return;
    for (const SmartScene& scene : scenesOrWhole(*plan.stackedLayout->smart, start, end, false)) {
        const double s = std::max(start, scene.start);
        const double e = std::min(end, scene.end);
        if (!(s < e))
            continue;
        SmartTrackingLossInterval interval{s, e, {}};
        for (const SmartPanel& panel : scene.panels)
            if (std::any_of(panel.samples.begin(), panel.samples.end(),
                            [&](const ReframeSample& sample) {
                                // One unconfident sample within the interval, both ends included,
                                // marks the panel for the whole interval.
                                return !sample.confident && s <= sample.time && sample.time <= e;
                            }))
                interval.panelIDs.insert(panel.id);
        // The interval is kept even when no panel lost its subject. The lookup takes the last
        // interval that has started, so a scene without losses must be in the list to answer with
        // an empty set for its own time.
        losses.push_back(std::move(interval));
    }
}

std::set<QUuid> SmartLayoutEditing::smartTrackingLostIDs() const {
    const double at = vertical().verticalScopeTime();
    // Finds the first interval that starts after the time, so the one before it is the last
    // already started. The end is exclusive: with intervals 0…4 and 4…9, time 4 belongs to the
    // second, while time 9 gets an empty set.
    const auto after = std::upper_bound(losses.begin(), losses.end(), at,
                                        [](double time, const SmartTrackingLossInterval& interval) {
                                            return time < interval.start;
                                        });
    if (after == losses.begin())
        return {};
    const SmartTrackingLossInterval& last = *std::prev(after);
    return at < last.end ? last.panelIDs : std::set<QUuid>{};
}

// ---------------------------------------------------------------------------------------------
// The job

QUuid SmartLayoutEditing::beginSmartJob(const QString& text) {
    // The id is renewed first, so that an earlier job's late progress and clean-up are stale
    // before the flag and the progress are set for the new one. The returned id must reach the
    // job's body: the flag is lowered by endSmartJob with that id, or by cancelSmartLayout.
    const QUuid id = job.renew();
    EditorViewModel& editor = model();
    isPreparingSmartLayout = true;
    editor.reportProgress(0);
    editor.reportOperation(text);
    return id;
}

void SmartLayoutEditing::endSmartJob(const QUuid& id) {
    if (job.names(id))
        isPreparingSmartLayout = false;
}

void SmartLayoutEditing::startSmartJob(JobRegistry::Body body) {
    job.start(jobSlot, std::move(body));
}

void SmartLayoutEditing::alertIfCurrent(const QUuid& id, const QString& title,
                                        const std::exception& error) {
    if (job.names(id))
        model().presentAlert(UserAlert(title, describeError(error)));
}

void SmartLayoutEditing::cancelSmartLayout() {
    job.cancel(jobSlot);
    // A coroutine whose token fired skips endSmartJob, so the flag has to be lowered here.
    isPreparingSmartLayout = false;
}

// Puts the layout into the scope's piece, and the piece back into the plan as it was taken.
// Callers must check just before that the taken context is still current, or edits made in the
// meantime would be overwritten. The scope's plan must have a stacked layout, which both hero
// commands ensure through smartOf before they start.
void SmartLayoutEditing::storeSmartLayout(const VerticalTrackingScope& scope,
                                          const VerticalTrackingContext& taken,
                                          SmartLayout layout) {
    VerticalReframe piece = *scope.plan;
    piece.stackedLayout->smart = std::move(layout);
    std::optional<VerticalReframe> root =
        VerticalPlanEdits::replacingVerticalTrackingChild(piece, taken.plan, scope.pieceIndex);
    // Throwing before recordEdit means that a piece which cannot be put back leaves neither a
    // recorded edit nor a changed selection. The calling coroutine turns the error into an alert.
    if (!root)
        throw SmartLayoutError(SmartLayoutError::planChanged);
    EditorViewModel& editor = model();
    editor.recordEdit();
    editor.storeSelectionValue(FeatureTable::entry<VerticalReframe>(), std::move(root));
    editor.syncSelectedSegment();
}

// ---------------------------------------------------------------------------------------------
// Finding heroes

void SmartLayoutEditing::findSmartSubjects() {
    // If the analysis copy has to be made first, the whole command runs again afterwards, so the
    // checks below judge the state at that moment and not the one at the first call.
    if (ReframeJob::waitsForAnalysisCopy(model(), [this] { findSmartSubjects(); }))
        return;
    if (model().isBusy())
        return;
    const double at = vertical().verticalScopeTime();
    const std::optional<VerticalTrackingScope> scope = vertical().verticalTrackingScope(at);
    if (!scope || !smartOf(scope->plan))
        return;
    const SmartLayout& layout = *smartOf(scope->plan);
    const std::optional<VerticalTrackingContext> taken = vertical().verticalTrackingContext();
    if (!taken)
        return;
    // The frame to search is the start of the scene in force, but not before the scope's own
    // start: for a scene at 2…8 in a scope at 5…20 it is 5. Without a scene it is the start of the
    // scope.
    const SmartScene* scene = layout.sceneAt(at);
    const double start = scene ? std::max(scope->start, scene->start) : scope->start;
    model().transport().scrub(start);
    const QUuid id = beginSmartJob(findingText);
    vertical().showSmartLayoutNotice(std::nullopt);
    // The body captures copies, because it outlives this call: `layout` refers into the local
    // `scope` and would dangle once the command returns.
    startSmartJob(
        [this, id, scope = *scope, taken = *taken, layout, start](CancellationTokenPtr token) {
            return runFinding(id, scope, taken, layout, start, std::move(token));
        });
}

// Looks for people on the single frame at `start` and gives them hero panels behind the webcam
// panels already in force. The parameters are taken by value so that they live in the coroutine's
// frame across the suspension.
QCoro::Task<void> SmartLayoutEditing::runFinding(QUuid id, VerticalTrackingScope scope,
                                                 VerticalTrackingContext taken, SmartLayout layout,
                                                 double start, CancellationTokenPtr token) {
    try {
        const std::shared_ptr<const PersonTrackingService> tracker =
            trackingEditing.personTracker();
        // The worker lambda owns what it uses, the tracker through a shared pointer and the URL
        // and token as copies, so it does not reach into this object from another thread.
        QCoro::Task<TrackingSetup> reading =
            runOnWorker([tracker, url = taken.analysisURL, start, token] {
                return tracker->prepare(url, start, token);
            });
        TrackingSetup setup = co_await std::move(reading);
        // This comes before the first use of the job or the model after resuming. The throw ends
        // in the empty handler below, so cancelling raises no alert.
        token->checkCancellation();
        if (job.names(id) && vertical().isCurrentVerticalTrackingContext(taken)) {
            std::vector<SubjectBox> people = std::move(setup.candidates);
            // Left-to-right order decides both how the heroes are numbered and who is left out
            // when there are more people than places.
            std::stable_sort(people.begin(), people.end(),
                             [](const SubjectBox& a, const SubjectBox& b) { return a.x < b.x; });
            if (people.empty()) {
                vertical().showSmartLayoutNotice(nobodyNotice);
            } else {
                const SmartLayout inForce = SmartLayoutEdits::smartLayout(layout, start);
                // Only webcam panels are carried over. Heroes from an earlier search are dropped,
                // so repeating the command replaces them instead of piling up more.
                std::vector<SmartPanel> panels;
                std::copy_if(inForce.panels.begin(), inForce.panels.end(),
                             std::back_inserter(panels),
                             [](const SmartPanel& panel) { return panel.webcamGroupID; });
                // The inner minimum keeps the unsigned subtraction from wrapping when the webcam
                // panels already reach the limit. With a limit of 6 and 2 webcam panels, 5 people
                // give min(5, 6 − 2) = 4 heroes.
                const std::size_t heroes = std::min(
                    people.size(), SmartLayout::maximumPanelCount -
                                       std::min(panels.size(), SmartLayout::maximumPanelCount));
                for (std::size_t k = 0; k < heroes; ++k) {
                    SmartPanel hero = SmartLayoutEdits::newPanel(
                        QStringLiteral("Герой ") + QString::number(k + 1), heroSource(people[k]));
                    hero.fit = SmartFitMode::fill;
                    hero.subject = people[k];
                    // The box and its time are the starting point for tracking: trackSmartSubjects
                    // refuses heroes whose time is not the start of the scene being tracked.
                    hero.subjectTime = start;
                    panels.push_back(std::move(hero));
                }
                const std::size_t count = panels.size();
                SmartLayout arranged =
                    SmartLayout::arranged(std::move(panels), inForce.resolvedPrimaryOnTop(),
                                          inForce.resolvedTopFraction());
                arranged.managedWebcamGroups.reset();
                storeSmartLayout(scope, taken,
                                 SmartLayoutEdits::replacingSmartPanels(arranged, layout, start));
                vertical().showSmartLayoutNotice(
                    people.size() <= SmartLayout::maximumPanelCount
                        ? QStringLiteral("Добавлено героев: ") + QString::number(count) +
                              QStringLiteral(
                                  ". Проверьте области, уберите лишних и выберите приоритет.")
                        : QStringLiteral("Найдено ") + QString::number(people.size()) +
                              QStringLiteral(" людей; добавлены первые 6 слева направо. Уберите "
                                             "лишних и выберите приоритет."));
            }
        }
    } catch (const CancelledError&) {
    } catch (const std::exception& error) {
        // An error that arrives after the plan has changed is dropped, just as the result would
        // be. The token is tested first so that a cancelled job does not get as far as the context
        // check.
        if (!token->isCancelled() && vertical().isCurrentVerticalTrackingContext(taken))
            alertIfCurrent(id, findingFailureTitle, error);
    }
    // A cancelled job touches nothing: its editor may be gone.
    if (!token->isCancelled())
        endSmartJob(id);
}

// ---------------------------------------------------------------------------------------------
// Tracking heroes

void SmartLayoutEditing::trackSmartSubjects() {
    if (ReframeJob::waitsForAnalysisCopy(model(), [this] { trackSmartSubjects(); }))
        return;
    if (model().isBusy())
        return;
    const double at = vertical().verticalScopeTime();
    const std::optional<VerticalTrackingScope> scope = vertical().verticalTrackingScope(at);
    if (!scope || !smartOf(scope->plan))
        return;
    const SmartLayout& layout = *smartOf(scope->plan);
    const std::optional<SmartLayout> inForce = vertical().activeSmartLayout();
    if (!inForce)
        return;
    const std::optional<VerticalTrackingContext> taken = vertical().verticalTrackingContext();
    if (!taken)
        return;
    const SmartScene* scene = layout.sceneAt(at);
    const double start = scene ? std::max(scope->start, scene->start) : scope->start;
    const double end = scene ? scene->end : scope->end;

    std::vector<HeroJob> tracked;
    for (std::size_t index = 0; index < inForce->panels.size(); ++index) {
        const SmartPanel& panel = inForce->panels[index];
        // The panel's index is kept because webcam panels and panels without a subject are skipped
        // here, and each tracked result must return to its own place in the layout in force.
        if (!panel.webcamGroupID && panel.subject)
            tracked.push_back({index, panel, 0, 0});
    }
    if (tracked.empty()) {
        vertical().showSmartLayoutNotice(noHeroNotice);
        return;
    }
    // One hero chosen on another frame stops the whole command before the cursor moves or a job
    // begins. A hero without a time counts as chosen at the plan's start: if the plan starts at 5
    // and the scene at 8, it is 3 away and refused.
    if (std::any_of(tracked.begin(), tracked.end(), [&](const HeroJob& hero) {
            return std::abs(hero.panel.subjectTime.value_or(scope->plan->start) - start) >=
                   subjectTimeTolerance;
        })) {
        vertical().showSmartLayoutNotice(startChangedNotice);
        return;
    }
    std::vector<HeroJob> heroes;
    for (HeroJob& hero : tracked) {
        // The range ends at the scope's end if the scene reaches past it. A hero with no interval,
        // or one below the minimum span, is left out while the others are still tracked; the
        // command gives up only when none remain.
        const std::optional<BaseTimelineRange> interval =
            EditorVerticalTrackingRepair::interval(hero.panel, start, std::min(end, scope->end));
        if (!interval ||
            interval->end - interval->start < VerticalTrackingEditing::minimumTrackingSpan)
            continue;
        hero.start = interval->start;
        hero.end = interval->end;
        heroes.push_back(std::move(hero));
    }
    if (heroes.empty()) {
        vertical().showSmartLayoutNotice(shortSpanNotice);
        return;
    }
    model().transport().scrub(start);
    const QUuid id = beginSmartJob(trackingText);
    startSmartJob([this, id, scope = *scope, taken = *taken, layout, inForce = *inForce,
                   heroes = std::move(heroes), start](CancellationTokenPtr token) {
        return runTracking(id, scope, taken, layout, inForce, heroes, start, std::move(token));
    });
}

// Tracks the heroes one after another and stores once, after the last, so a cancel or failure
// partway leaves the stored layout as it was. `inForce` is the coroutine's own copy and gathers
// the finished panels.
QCoro::Task<void> SmartLayoutEditing::runTracking(QUuid id, VerticalTrackingScope scope,
                                                  VerticalTrackingContext taken, SmartLayout layout,
                                                  SmartLayout inForce, std::vector<HeroJob> heroes,
                                                  double start, CancellationTokenPtr token) {
    try {
        const std::shared_ptr<const PersonTrackingService> tracker =
            trackingEditing.personTracker();
        const double count = double(heroes.size());
        const std::int64_t width = scope.plan->sourceWidth;
        const std::int64_t height = scope.plan->sourceHeight;
        std::size_t lost = 0;
        for (std::size_t i = 0; i < heroes.size(); ++i) {
            token->checkCancellation();
            const HeroJob& hero = heroes[i];
            // Each hero gets an equal share of the progress: with 4 heroes, the third (i = 2)
            // reports from 0.5 to 0.75.
            const std::function<void(double)> report =
                job.progress(id, double(i) / count, 1 / count);
            QCoro::Task<VerticalReframe> following =
                runOnWorker([tracker, url = taken.analysisURL, hero, width, height, report, token] {
                    return tracker->track(url, hero.start, hero.end, *hero.panel.subject, width,
                                          height, report, token);
                });
            const VerticalReframe piece = co_await std::move(following);
            token->checkCancellation();
            // Leaving here skips endSmartJob, which would do nothing anyway, since the id no
            // longer names this job.
            if (!job.names(id))
                co_return;
            inForce.panels[hero.index] = EditorVerticalTrackingRepair::replacing(hero.panel, piece);
            // This count serves the notice alone: a hero that lost its subject is stored like the
            // others.
            if (piece.uncertainSeconds() > lostTolerance)
                ++lost;
        }
        if (job.names(id) && vertical().isCurrentVerticalTrackingContext(taken)) {
            storeSmartLayout(scope, taken,
                             SmartLayoutEdits::replacingSmartPanels(inForce, layout, start));
            vertical().showSmartLayoutNotice(
                lost == 0
                    ? trackedNotice
                    : QStringLiteral("Готово. Потеря объекта в блоках: ") + QString::number(lost) +
                          QStringLiteral(". Проверьте траектории; при потере блок "
                                         "удерживает последнее положение."));
        }
    } catch (const CancelledError&) {
    } catch (const std::exception& error) {
        if (!token->isCancelled() && vertical().isCurrentVerticalTrackingContext(taken))
            alertIfCurrent(id, trackingFailureTitle, error);
    }
    if (!token->isCancelled())
        endSmartJob(id);
}

// ---------------------------------------------------------------------------------------------
// Scene analysis

void SmartLayoutEditing::analyzeSmartScenes() {
    if (ReframeJob::waitsForAnalysisCopy(model(), [this] { analyzeSmartScenes(); }))
        return;
    EditorViewModel& editor = model();
    if (editor.isBusy())
        return;
    const std::optional<VerticalReframe> plan =
        editor.selectionValue(FeatureTable::entry<VerticalReframe>());
    if (!smartOf(plan))
        return;
    const std::optional<QString> url = vertical().trackingVideoURL();
    if (!url)
        return;
    // The analysis covers the whole selection between the in and out points, whereas the hero
    // commands work on one scope and the scene in force there.
    const double start = editor.inPoint;
    const double end = editor.outPoint;
    SmartLayout initial = SmartLayoutEdits::smartLayout(*smartOf(plan), start);
    // Webcam panels are left out of the layout the analyzer starts from; runAnalysis hands the
    // media overlays to sceneLayout once the scenes are proposed. If nothing but webcams was
    // there, the panels of the main content layout take their place.
    std::erase_if(initial.panels, [](const SmartPanel& panel) { return panel.webcamGroupID; });
    if (initial.panels.empty())
        initial.panels = SmartLayoutEdits::mainContentLayout().panels;
    initial.managedWebcamGroups.reset();
    SmartSceneAnalyzer::Request request{
        *url, start, end, std::move(initial), plan->sourceWidth, plan->sourceHeight};
    AnalysisOrigin origin{editor.loadIdentifier(), *plan,
                          editor.selectionValue(FeatureTable::entry<VideoMediaOverlay>())};

    editor.transport().scrub(start);
    const QUuid id = beginSmartJob(analysingText);
    vertical().showSmartLayoutNotice(std::nullopt);
    startSmartJob([this, id, origin = std::move(origin),
                   request = std::move(request)](CancellationTokenPtr token) {
        return runAnalysis(id, origin, request, std::move(token));
    });
}

QCoro::Task<void> SmartLayoutEditing::runAnalysis(QUuid id, AnalysisOrigin origin,
                                                  SmartSceneAnalyzer::Request request,
                                                  CancellationTokenPtr token) {
    try {
        const SmartSceneAnalyzer::Progress report = job.progress(id);
        QCoro::Task<SmartLayout> analysing =
            runOnWorker([analysis = sceneAnalysis ? sceneAnalysis : defaultSceneAnalysis(), request,
                         report, token] { return analysis(request, report, token); });
        const SmartLayout proposed = co_await std::move(analysing);
        token->checkCancellation();
        EditorViewModel& editor = model();
        // A reloaded document, a changed plan or changed media drop the result without a word.
        if (job.names(id) && editor.loadIdentifier() == origin.load &&
            editor.selectionValue(FeatureTable::entry<VerticalReframe>()) == origin.plan &&
            editor.selectionValue(FeatureTable::entry<VideoMediaOverlay>()) == origin.media) {
            // The test above has just shown the origin to equal the model's current plan and
            // media, so building from the origin loses no later edit.
            const VerticalReframe& plan = origin.plan;
            const SmartLayout layout =
                VideoMediaSmartLayout::sceneLayout(proposed, origin.media.vector(), request.start,
                                                   request.end, plan.stackedLayout->smart);
            // Checked before recordEdit, so a layout that is not valid ends in an alert and leaves
            // the plan and the recorded edits untouched.
            if (!layout.isValid())
                throw SmartLayoutError(SmartLayoutError::layoutTooLarge);
            StackedLayout stacked = *plan.stackedLayout;
            stacked.hasTrackingBase = false;
            stacked.smart = layout;
            editor.recordEdit();
            editor.storeSelectionValue(FeatureTable::entry<VerticalReframe>(),
                                       VerticalReframe::stacked(request.start, request.end,
                                                                plan.sourceWidth, plan.sourceHeight,
                                                                plan.outputWidth, stacked));
            editor.syncSelectedSegment();
            // A layout without a scene list counts as one scene, the same reading as in
            // scenesOrWhole.
            const std::size_t scenes = layout.scenes ? layout.scenes->size() : 1;
            vertical().showSmartLayoutNotice(
                QStringLiteral("Сцен: ") + QString::number(scenes) +
                QStringLiteral(". Автоматические раскладки — предложения. Проверьте сохранение "
                               "главного героя и области контента в отмеченных сценах."));
        }
    } catch (const CancelledError&) {
    } catch (const std::exception& error) {
        // The token and the id alone decide whether the error is shown. The origin is not compared
        // here, so a changed plan does not silence it.
        if (!token->isCancelled())
            alertIfCurrent(id, analysisFailureTitle, error);
    }
    if (!token->isCancelled())
        endSmartJob(id);
}

// The returned function shares ownership of the analyzer, which therefore lives as long as any
// copy of the function, including the one on the worker. Each call builds a new analyzer around
// the person tracker supplied at that time.
SmartLayoutEditing::AnalyzeScenes SmartLayoutEditing::defaultSceneAnalysis() const {
    auto analyzer = std::make_shared<const SmartSceneAnalyzer>(
        VideoSceneObserver::analyzer(trackingEditing.personTracker()));
    return [analyzer](const SmartSceneAnalyzer::Request& request,
                      const SmartSceneAnalyzer::Progress& onProgress,
                      const CancellationTokenPtr& token) {
        return analyzer->analyze(request, onProgress, token);
    };
}

// ---------------------------------------------------------------------------------------------
// Scenes

std::optional<SmartLayout> SmartLayoutEditing::selectionSmartLayout() const {
    // The layout is returned as a copy, so the scene commands can change it freely and abandon it
    // without touching the plan. It is empty when the selection has no plan, no stacked layout or
    // no smart layout.
    return smartOf(model().selectionValue(FeatureTable::entry<VerticalReframe>()));
}

// Needs a selected plan with a stacked layout; the scene commands make sure of it by getting a
// layout from selectionSmartLayout first. The other settings of the stacked layout are kept.
void SmartLayoutEditing::setSelectionSmartLayout(const SmartLayout& layout) {
    StackedLayout stacked =
        *model().selectionValue(FeatureTable::entry<VerticalReframe>())->stackedLayout;
    stacked.smart = layout;
    vertical().setStackedLayout(stacked);
}

void SmartLayoutEditing::selectSmartScene(const QUuid& id, std::optional<double> expectedStart) {
    EditorViewModel& editor = model();
    if (editor.isBusy())
        return;
    for (const SmartScene& scene : vertical().smartScenes()) {
        // With an expected start, both the id and the start must agree; without one, the first
        // scene with the id is taken. If none matches, the selection, the inspector and the cursor
        // stay as they are.
        if (scene.id != id ||
            (expectedStart && !(std::abs(scene.start - *expectedStart) < sceneStartTolerance)))
            continue;
        editor.clearTimelineSelection();
        editor.showInspectorSection(InspectorSection::vertical);
        // A scene may begin outside the selected range, so the cursor is held between the in and
        // out points: a scene starting at 2 with an in point of 5 moves it to 5.
        editor.transport().scrub(
            std::max(editor.inPoint.get(), std::min(scene.start, editor.outPoint.get())));
        return;
    }
}

void SmartLayoutEditing::confirmSmartScene(const QUuid& id) {
    if (model().isBusy())
        return;
    std::optional<SmartLayout> layout = selectionSmartLayout();
    if (!layout || !layout->scenes)
        return;
    std::vector<SmartScene>& scenes = *layout->scenes;
    const auto found = std::find_if(scenes.begin(), scenes.end(),
                                    [&](const SmartScene& scene) { return scene.id == id; });
    // A scene that is already confirmed is not stored again, so repeating the command makes no
    // edit.
    if (found == scenes.end() || !found->needsReview)
        return;
    found->needsReview = false;
    setSelectionSmartLayout(*layout);
}

void SmartLayoutEditing::splitSmartSceneAtCursor() {
    const EditorViewModel& editor = model();
    if (editor.isBusy())
        return;
    std::optional<SmartLayout> layout = selectionSmartLayout();
    if (!layout)
        return;
    const double t = editor.currentTime;
    // A layout without scenes is treated as one scene from the in point to the out point, with its
    // present bands, so the first split turns it into two.
    std::vector<SmartScene> scenes = scenesOrWhole(*layout, editor.inPoint, editor.outPoint, true);
    if (scenes.size() >= SmartLayout::maximumSceneCount)
        return;
    const double d =
        editor.mediaInfo->has_value() ? editor.mediaInfo.get()->frameDuration : 1.0 / 30;
    const auto found = std::find_if(scenes.begin(), scenes.end(), [&](const SmartScene& scene) {
        // Both halves must be longer than one frame. With a frame of 0.04, a scene at 2…5 can be
        // split strictly between 2.04 and 4.96; at or beyond those times nothing happens.
        return scene.start + d < t && t < scene.end - d;
    });
    if (found == scenes.end())
        return;
    // The second half is copied before the first is shortened, so it keeps the original end: 2…5
    // split at 3 gives 2…3 and 3…5. Panels, samples and the review mark are the same in both, and
    // only the second gets a new id. The insertion comes last because it can invalidate `found`.
    SmartScene second = *found;
    second.id = QUuid::createUuid();
    second.start = t;
    found->end = t;
    scenes.insert(std::next(found), std::move(second));
    layout->scenes = std::move(scenes);
    // The split exists only in the local copy so far, so returning is enough to abandon it.
    if (!layout->isValid()) {
        vertical().showSmartLayoutNotice(splitLimitNotice);
        return;
    }
    setSelectionSmartLayout(*layout);
}

void SmartLayoutEditing::clearSmartScenes() {
    const EditorViewModel& editor = model();
    if (editor.isBusy())
        return;
    const std::optional<SmartLayout> layout = selectionSmartLayout();
    if (!layout)
        return;
    // The layout given for the scope time replaces the stored one, so that time decides which
    // scene's panels stay.
    const SmartLayout inForce =
        SmartLayoutEdits::smartLayout(*layout, vertical().verticalScopeTime());
    // Taken as a copy, so that it still holds the old plan after the store and the comparison
    // below can tell whether anything changed.
    const std::optional<VerticalReframe> before =
        editor.selectionValue(FeatureTable::entry<VerticalReframe>());
    setSelectionSmartLayout(inForce);
    // Only a layout that was stored asks for the paths to be tracked again.
    if (editor.selectionValue(FeatureTable::entry<VerticalReframe>()) != before &&
        !inForce.trackingCovers(editor.inPoint, editor.outPoint))
        vertical().showSmartLayoutNotice(clearedNotice);
}

void SmartLayoutEditing::deleteSelectedSmartScene() {
    EditorViewModel& editor = model();
    if (editor.isBusy())
        return;
    std::optional<SmartLayout> layout = selectionSmartLayout();
    if (!layout || !layout->scenes || layout->scenes->empty())
        return;
    const std::optional<QUuid> editing = vertical().smartEditingSceneID();
    std::vector<SmartScene>& scenes = *layout->scenes;
    const auto found = std::find_if(scenes.begin(), scenes.end(), [&](const SmartScene& scene) {
        return editing && scene.id == *editing;
    });
    if (found == scenes.end())
        return;
    // A lone scene has no neighbour to take over its time, so the command falls back to clearing
    // the scenes.
    if (scenes.size() < 2) {
        clearSmartScenes();
        return;
    }
    // The index and a copy of the scene are taken before the erase, which invalidates `found`.
    const std::size_t k = std::size_t(found - scenes.begin());
    const SmartScene removed = *found;
    scenes.erase(found);
    // The scene before takes over the freed time, or the following one if the first was deleted.
    // From 0…3, 3…6 and 6…9, deleting the second (k = 1) grows the first to 0…6, while deleting
    // the first turns 3…6 into 0…6.
    SmartScene& neighbour = scenes[k == 0 ? 0 : k - 1];
    neighbour.start = std::min(removed.start, neighbour.start);
    neighbour.end = std::max(neighbour.end, removed.end);
    neighbour.needsReview = true;
    neighbour.note = grownSceneNote;
    for (SmartPanel& panel : neighbour.panels) {
        // A panel without samples has no edge position to hold, so it needs no filling.
        if (panel.samples.empty())
            continue;
        std::vector<ReframeSample>& samples = panel.samples.mutate();
        // The panel holds its edge position over the added time, marked as lost there.
        if (samples.front().time > neighbour.start)
            samples.insert(samples.begin(),
                           ReframeSample{neighbour.start, samples.front().centerX,
                                         samples.front().centerY, false, std::nullopt});
        // If a scene grows from 0…3 to 0…6 and its last sample is at 3, another is added at 6 with
        // the same centre. Being unconfident, it makes collectLosses report the panel for this
        // scene.
        if (samples.back().time < neighbour.end)
            samples.push_back(ReframeSample{neighbour.end, samples.back().centerX,
                                            samples.back().centerY, false, std::nullopt});
    }
    const double start = neighbour.start;
    // An invalid result is dropped before the plan, the cursor or the notice changes.
    if (!layout->isValid())
        return;
    setSelectionSmartLayout(*layout);
    editor.transport().scrub(start);
    vertical().showSmartLayoutNotice(deletedNotice);
}

// ---------------------------------------------------------------------------------------------
// EditorComponent

void SmartLayoutEditing::clearDocument() {
    // Cancelling also renews the id, so a job begun on the old document cannot store into the next
    // one. The losses describe the old plan and go with it.
    cancelSmartLayout();
    losses.clear();
}

} // namespace morvane
