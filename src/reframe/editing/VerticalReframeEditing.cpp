/*
 * Applies the user's changes to the vertical reframe plan of the current selection: layout mode,
 * output width, stacked halves, manual crop ranges with their keys, and smart panels. Edits to one
 * piece look up the scope at a time, change a copy of its plan and pass it to commit, which merges
 * it back, records the edit and stores the result; edits to the whole plan record and store
 * directly. Callbacks set up in the constructor do the follow-up work of a store and end running
 * drags. The drafts, the editing flag and the drag state live beside the plan and are cleared by
 * resetManualEditing.
 */
#include "reframe/editing/VerticalReframeEditing.h"

#include "document/DocumentRules.h"
#include "document/FeatureTable.h"
#include "editor/EditorActivity.h"
#include "editor/EditorTransport.h"
#include "editor/EditorViewModel.h"
#include "media/VideoMediaSmartLayout.h"
#include "reframe/editing/EditorVerticalTrackingRepair.h"
#include "reframe/editing/SmartLayoutEdits.h"
#include "reframe/editing/VerticalPlanEdits.h"
#include "timeline/editing/BaseTrackEditing.h"
#include "timeline/editing/TimelineAnalysisEditing.h"
#include "tools/SourceIdentity.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace morvane {

namespace {

// Two times closer than this count as the same key. currentManualKey and setManualCrop share the
// value, so they agree on which key sits at a given time: at time 3 a key at 3.00005 matches, one
// at 3.0002 does not.
constexpr double keyTolerance = 0.0001;
using SelectionKind = TimelineSelection::Kind;

} // namespace

// Wires the component into the editor. The registered callbacks capture this, so the object has to
// stay at one address while they can run. The two gestures are reported through predicates that
// read the current state, so beginning or ending a drag just changes stackedDragging or dragTime.
VerticalReframeEditing::VerticalReframeEditing(EditorContext& context)
    : smartLayoutNotice(&context.notifications, Topic::document),
      manualDraftStart(&context.notifications, Topic::selection),
      manualDraftEnd(&context.notifications, Topic::selection),
      isEditingManualReframe(&context.notifications, Topic::selection, false), context(context) {
    using Kind = EditorActivity::Kind;
    const EditorActivity::Traits adjustment{.blocksUpdate = true, .unsettlesPreview = true};
    context.activity.add(
        Kind::gesture, stackedDragGesture, [this] { return stackedDragging; }, adjustment);
    context.activity.add(
        Kind::gesture, manualDragGesture, [this] { return dragTime.has_value(); }, adjustment);
    // Either drag may be the running one, so both are ended; ending a drag that has not begun
    // changes nothing.
    context.activity.addAdjustmentEnd([this] {
        endStackedAdjustment();
        endManualCropDrag();
    });
    context.activity.setSelectionEnd(SelectionKind::manualRange, [this] {
        isEditingManualReframe = false;
        endManualCropDrag();
    });
    EditorViewModel& editor = model();
    // Stores of other effects are filtered out by key. For the reframe plan, storeSteps receives
    // the plan taken from the records before the store.
    editor.selectionValueStored.add([this](std::string_view key, const EffectRecords& previous) {
        const auto& plan = FeatureTable::entry<VerticalReframe>();
        if (key == plan.key)
            storeSteps(plan.fragment(previous));
    });
    editor.selectionSyncing.add([this] { fitPlanToRange(); });
    editor.fragmentSelected.add([this] { resetManualEditing(); });
    // Leaving the vertical section stops manual editing and a crop drag but keeps the drafts and
    // the selected range, which resetManualEditing would clear.
    editor.inspectorSectionChanged.add([this] {
        if (model().activeInspectorKey != InspectorSection::vertical) {
            isEditingManualReframe = false;
            endManualCropDrag();
        }
    });
    // The Delete key on a selected manual range: a crop drag in progress ends first.
    editor.baseTrack().setRemoval(SelectionKind::manualRange, [this](const QUuid& id) {
        endManualCropDrag();
        removeManualRange(id);
        return true;
    });
}

VerticalReframeEditing::~VerticalReframeEditing() = default;

// ---------------------------------------------------------------------------------------------
// Storing the plan

void VerticalReframeEditing::storeSteps(const std::optional<VerticalReframe>& previous) {
    // Brings what depends on the plan up to date after a store. The reprojection works from the
    // previous plan and the current auto zoom, and is skipped while tracking state is being
    // restored. The refreshes below run in both cases and come after it.
    EditorViewModel& editor = model();
    editor.invalidateForegroundCache();
    if (!editor.restoringTrackingState())
        reprojectTrackingGeometry(
            previous, editor.selectionValue(FeatureTable::entry<VideoAutoZoom>()), true);
    refreshSmartTrackingLosses();
    editor.refreshVideoTextTrackingContext();
    editor.refreshBlurMaskStatus();
}

// Neither records an edit nor checks the plan; both are left to the caller, and fitPlanToRange
// stores without recording. An empty optional takes the plan away.
void VerticalReframeEditing::store(std::optional<VerticalReframe> plan) {
    model().storeSelectionValue(FeatureTable::entry<VerticalReframe>(), std::move(plan));
}

// The piece index in the scope refers to the selection's plan, so the scope must be taken from the
// plan that is still stored. The merge is settled before anything is recorded: a refused change
// returns false and leaves neither an edit nor a new plan. Callers sync the segment after a true
// result.
bool VerticalReframeEditing::commit(const VerticalTrackingScope& scope,
                                    const VerticalReframe& changed) {
    std::optional<VerticalReframe> result = VerticalPlanEdits::replacingVerticalTrackingChild(
        changed, model().selectionValue(FeatureTable::entry<VerticalReframe>()), scope.pieceIndex);
    if (!result)
        return false;
    model().recordEdit();
    store(std::move(result));
    return true;
}

// Runs whenever the selection syncs and acts when the plan no longer passes the coverage rule for
// the in and out points. A plan with stacked halves is rebuilt over the new range with the same
// sizes and layout; a plan without them at its top level is dropped, because fitted then stays
// empty.
void VerticalReframeEditing::fitPlanToRange() {
    EditorViewModel& editor = model();
    const double in = editor.inPoint;
    const double out = editor.outPoint;
    if (const std::optional<VerticalReframe> plan =
            editor.selectionValue(FeatureTable::entry<VerticalReframe>());
        plan && !DocumentRules::verticalCoverage(*plan, in, out, editor.baseTimeline)) {
        std::optional<VerticalReframe> fitted;
        if (plan->stackedLayout) {
            StackedLayout layout = *plan->stackedLayout;
            // The rebuilt plan is made from the range, the sizes and the layout alone, so the old
            // crop tracking does not come along. The flag has to say so, since
            // setVerticalLayoutMode reads it to decide whether a crop plan remains under the
            // halves.
            layout.hasTrackingBase = false;
            fitted = VerticalReframe::stacked(in, out, plan->sourceWidth, plan->sourceHeight,
                                              plan->outputWidth, layout);
            // A range too short for a plan leaves none rather than an invalid one.
            if (!fitted->isValid())
                fitted.reset();
            else if (layout.smart && !layout.smart->trackingCovers(in, out))
                smartLayoutNotice = uncoveredTrackingNotice;
        }
        store(std::move(fitted));
    }
    // The value is read again after the store above, which covers both a plan just dropped and a
    // selection that had none.
    if (!editor.selectionValue(FeatureTable::entry<VerticalReframe>()).has_value())
        resetManualEditing();
}

// ---------------------------------------------------------------------------------------------
// Where an edit applies

double VerticalReframeEditing::verticalScopeTime() const {
    // Keeps the cursor inside the half-open range from in to out. With in 2 and out 5, a cursor at
    // 1 gives 2, and a cursor at 5 gives the largest double below 5. Without that last step a
    // cursor resting on the out point would miss a piece or scene ending there, as their ends are
    // exclusive.
    const EditorViewModel& editor = model();
    const double below =
        std::nextafter(editor.outPoint.get(), -std::numeric_limits<double>::infinity());
    return std::min(std::max(editor.inPoint.get(), editor.currentTime.get()), below);
}

std::optional<VerticalReframe> VerticalReframeEditing::verticalEditingPlan() const {
    const std::optional<VerticalReframe>& plan =
        model().selectionValue(FeatureTable::entry<VerticalReframe>());
    return plan ? plan->resolved(verticalScopeTime()) : std::nullopt;
}

VerticalLayoutMode VerticalReframeEditing::verticalLayoutMode() const {
    return morvane::verticalLayoutMode(verticalEditingPlan());
}

bool VerticalReframeEditing::isVerticalSelection() const {
    return !model().selectionAudioOnly &&
           model().selectionValue(FeatureTable::entry<VerticalReframe>()).has_value();
}

// Finds the part of the plan that an edit at this time may change. With timeline pieces it is the
// piece holding the time, cut to the selection: a piece of 4–10 in a selection of 6–8 gives 6–8
// and its index. A time between pieces gives none. Without pieces the scope is the whole selection
// and the time is not looked at. The plan inside a returned scope can still be empty, so callers
// test it separately.
std::optional<VerticalTrackingScope>
VerticalReframeEditing::verticalTrackingScope(double at) const {
    const EditorViewModel& editor = model();
    const std::optional<VerticalReframe>& plan =
        editor.selectionValue(FeatureTable::entry<VerticalReframe>());
    if (plan && plan->timelinePlans) {
        const CowVector<TimedVerticalReframe>& pieces = *plan->timelinePlans;
        for (std::size_t index = 0; index < pieces.size(); ++index) {
            const TimedVerticalReframe& piece = pieces[index];
            // A time on the border of two pieces belongs to the later one.
            if (!(piece.start <= at && at < piece.end))
                continue;
            const double start = std::max(editor.inPoint.get(), piece.start);
            const double end = std::min(piece.end, editor.outPoint.get());
            if (!(start < end))
                return std::nullopt;
            return VerticalTrackingScope{piece.plan, start, end, index};
        }
        return std::nullopt;
    }
    if (editor.outPoint > editor.inPoint)
        return VerticalTrackingScope{plan, editor.inPoint, editor.outPoint, std::nullopt};
    return std::nullopt;
}

std::optional<StackedLayout> VerticalReframeEditing::editedStackedLayout() const {
    const std::optional<VerticalReframe> plan = verticalEditingPlan();
    return plan ? plan->stackedLayout : std::nullopt;
}

std::optional<SmartLayout> VerticalReframeEditing::activeSmartLayout() const {
    const std::optional<StackedLayout> layout = editedStackedLayout();
    if (!layout || !layout->smart)
        return std::nullopt;
    return SmartLayoutEdits::smartLayout(*layout->smart, verticalScopeTime());
}

// Gathers the scenes of the whole selection, piece after piece, rather than those under the
// cursor. They are neither sorted nor cut to the in and out points.
std::vector<SmartScene> VerticalReframeEditing::smartScenes() const {
    std::vector<SmartScene> scenes;
    const auto collect = [&](const std::optional<VerticalReframe>& plan) {
        if (plan && plan->stackedLayout && plan->stackedLayout->smart &&
            plan->stackedLayout->smart->scenes) {
            const std::vector<SmartScene>& own = *plan->stackedLayout->smart->scenes;
            scenes.insert(scenes.end(), own.begin(), own.end());
        }
    };
    const std::optional<VerticalReframe>& plan =
        model().selectionValue(FeatureTable::entry<VerticalReframe>());
    if (plan && plan->timelinePlans) {
        for (const TimedVerticalReframe& piece : *plan->timelinePlans)
            collect(piece.plan);
    } else {
        collect(plan);
    }
    return scenes;
}

// Scene ends are exclusive: with scenes 0–4 and 4–9, time 4 lies in the second. Should scenes
// overlap, the first in piece order wins.
std::optional<QUuid> VerticalReframeEditing::smartEditingSceneID() const {
    const double at = verticalScopeTime();
    for (const SmartScene& scene : smartScenes())
        if (scene.start <= at && at < scene.end)
            return scene.id;
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Identity of a long vertical operation

std::optional<QString> VerticalReframeEditing::trackingVideoURL() const {
    return model().timelineAnalysis().trackingVideoURL();
}

// Takes a snapshot of what a long operation depends on, to be tested later with
// isCurrentVerticalTrackingContext. None when the source, the analysis video or the source
// identity is not available.
std::optional<VerticalTrackingContext> VerticalReframeEditing::verticalTrackingContext() {
    EditorViewModel& editor = model();
    // Must come before the identity is read below, for both the emptiness test and the snapshot.
    editor.refreshTrackingSourceIdentity();
    const std::optional<QString> analysis = trackingVideoURL();
    if (!editor.sourceURL->has_value() || !analysis || editor.trackingSourceIdentity().isEmpty())
        return std::nullopt;
    // The values are given by position, so their order has to follow the fields of
    // VerticalTrackingContext.
    return VerticalTrackingContext{editor.loadIdentifier(),
                                   editor.selectedSegmentID,
                                   *editor.sourceURL.get(),
                                   editor.trackingSourceIdentity(),
                                   *analysis,
                                   editor.baseTimeline,
                                   editor.selectionValue(FeatureTable::entry<VerticalReframe>()),
                                   editor.inPoint,
                                   editor.outPoint};
}

// Tells whether the result of an operation begun with this snapshot still fits the editor. A
// difference in one value is enough to refuse it; moving the in point from 2 to 2.5, for example,
// makes the snapshot stale. The times are compared exactly, which works because the snapshot holds
// the same doubles and not recomputed ones. A field added to the snapshot needs its own comparison
// here.
bool VerticalReframeEditing::isCurrentVerticalTrackingContext(
    const VerticalTrackingContext& taken) const {
    const EditorViewModel& editor = model();
    if (editor.loadIdentifier() != taken.load || editor.selectedSegmentID.get() != taken.segmentID)
        return false;
    if (editor.sourceURL.get() != std::optional(taken.sourceURL) ||
        trackingVideoURL() != std::optional(taken.analysisURL))
        return false;
    if (editor.baseTimeline.get() != taken.timeline ||
        editor.selectionValue(FeatureTable::entry<VerticalReframe>()) != taken.plan)
        return false;
    if (editor.inPoint != taken.rangeStart || editor.outPoint != taken.rangeEnd)
        return false;
    // Reached when the comparisons with the editor's own state have all passed.
    return TrackingReprojection::hasSourceIdentity(taken.sourceURL, taken.sourceIdentity);
}

// ---------------------------------------------------------------------------------------------
// Layout mode, width, removal

bool VerticalReframeEditing::refusesSelectionEdit() const {
    return model().isBusy() || model().selectionAudioOnly;
}

// The source must be strictly wider than tall: 1920×1080 passes, 1080×1080 does not. A true result
// also guarantees media info, which setVerticalLayoutMode relies on when it dereferences it to
// make a new plan.
bool VerticalReframeEditing::canConfigureStacked() const {
    const EditorViewModel& editor = model();
    const std::optional<MediaInfo>& info = editor.mediaInfo;
    return !refusesSelectionEdit() && editor.outPoint > editor.inPoint && info &&
           info->height < info->width;
}

// Works on the piece under the cursor when the plan has pieces, otherwise on the whole plan. An
// empty result is a legitimate outcome: switching to tracking from halves that have no crop plan
// beneath them leaves the piece or the selection without a plan. The refusals all return before
// recordEdit, so they leave no trace.
void VerticalReframeEditing::setVerticalLayoutMode(VerticalLayoutMode mode) {
    if (refusesSelectionEdit() || mode == verticalLayoutMode())
        return;
    EditorViewModel& editor = model();
    const std::optional<VerticalTrackingScope> scope = verticalTrackingScope(verticalScopeTime());
    const std::optional<VerticalReframe> plan =
        editor.selectionValue(FeatureTable::entry<VerticalReframe>());
    const bool tracking = mode == VerticalLayoutMode::tracking;
    // The layout starts afresh, so switching between halves and smart panels does not keep the
    // former arrangement. The tracking flag is the one thing carried over from the old layout.
    const auto newLayout = [&](bool hasTrackingBase) {
        StackedLayout layout;
        layout.hasTrackingBase = hasTrackingBase;
        if (mode == VerticalLayoutMode::smart)
            layout.smart = SmartLayoutEdits::initialSmartLayout();
        return layout;
    };
    std::optional<VerticalReframe> result;
    if (scope && scope->pieceIndex && plan && plan->timelinePlans &&
        *scope->pieceIndex < plan->timelinePlans->size()) {
        const std::optional<VerticalReframe>& child = scope->plan;
        std::optional<VerticalReframe> changed;
        if (tracking) {
            if (!child || !child->stackedLayout)
                return;
            // Crop tracking lies beneath the halves, so taking the layout away brings it back. In
            // the other case changed stays empty, which leads to the branch below that clears the
            // piece.
            if (child->stackedLayout->hasTrackingBase) {
                changed = child;
                changed->stackedLayout.reset();
            }
        } else {
            if (!canConfigureStacked())
                return;
            // A child without halves is itself a crop plan and counts as a base; one with halves
            // passes its flag on. Going from tracking to halves to smart therefore keeps the flag
            // true, and a return to tracking finds the crop plan still there.
            const bool base =
                child && (!child->stackedLayout || child->stackedLayout->hasTrackingBase);
            if (child) {
                changed = child;
                changed->stackedLayout = newLayout(base);
            } else {
                // The piece has no plan to build on, so one is made over the scope with the source
                // size and an output width of 720, one of the two widths setVerticalResolution
                // accepts.
                const MediaInfo& info = *editor.mediaInfo.get();
                changed = VerticalReframe::stacked(scope->start, scope->end, info.width,
                                                   info.height, 720, newLayout(base));
            }
        }
        if (changed) {
            result = VerticalPlanEdits::replacingVerticalTrackingChild(*changed, plan,
                                                                       scope->pieceIndex);
        } else {
            // replacingVerticalTrackingChild needs a plan to put in, so clearing is done by hand.
            // The piece keeps its place and bounds with an empty plan, and the indices of the
            // others do not shift.
            std::vector<TimedVerticalReframe> pieces = plan->timelinePlans->vector();
            pieces[*scope->pieceIndex].plan.reset();
            result = plan;
            result->timelinePlans = CowVector<TimedVerticalReframe>(std::move(pieces));
        }
        if (!result || !result->isValid())
            return;
    } else if (tracking) {
        if (!plan || !plan->stackedLayout)
            return;
        if (plan->stackedLayout->hasTrackingBase) {
            // The same choice as for a piece: drop the halves to reach the crop plan, or leave the
            // result empty to remove the plan.
            result = plan;
            result->stackedLayout.reset();
        }
    } else {
        if (!canConfigureStacked())
            return;
        if (plan) {
            result = plan;
            result->stackedLayout =
                newLayout(!plan->stackedLayout || plan->stackedLayout->hasTrackingBase);
        } else {
            const MediaInfo& info = *editor.mediaInfo.get();
            result = VerticalReframe::stacked(editor.inPoint, editor.outPoint, info.width,
                                              info.height, 720, newLayout(false));
        }
        // A plan that fails its own check is never stored.
        if (!result->isValid())
            return;
    }
    // The edit is recorded before the store so that it precedes the change. Manual editing is
    // reset afterwards because the drafts and the selected range belonged to the former mode.
    editor.recordEdit();
    store(std::move(result));
    resetManualEditing();
    editor.syncSelectedSegment();
}

void VerticalReframeEditing::setVerticalResolution(std::int64_t width) {
    EditorViewModel& editor = model();
    // Widths other than 1080 and 720 are ignored. An audio-only selection does not block this
    // change, unlike the layout edits.
    if (editor.isBusy() || (width != 1080 && width != 720))
        return;
    std::optional<VerticalReframe> plan =
        editor.selectionValue(FeatureTable::entry<VerticalReframe>());
    // Choosing the width already in force ends here, before an edit would be recorded for no
    // change.
    if (!plan || plan->outputWidth == width)
        return;
    plan->outputWidth = width;
    editor.recordEdit();
    store(std::move(plan));
    editor.syncSelectedSegment();
}

// Takes away the whole plan with its pieces, not just the piece under the cursor. Manual state
// goes with it, since its ranges no longer exist.
void VerticalReframeEditing::removeVerticalReframe() {
    EditorViewModel& editor = model();
    if (editor.isBusy() ||
        !editor.selectionValue(FeatureTable::entry<VerticalReframe>()).has_value())
        return;
    editor.recordEdit();
    store(std::nullopt);
    resetManualEditing();
    editor.syncSelectedSegment();
}

// ---------------------------------------------------------------------------------------------
// Two halves

void VerticalReframeEditing::setStackedLayout(const StackedLayout& layout) {
    // Replaces the complete layout of the scope at the cursor, including its smart panels and
    // tracking flag, so callers start from a copy of the current layout and change what they need.
    // The scope must already have a plan; an equal layout is dropped below without recording an
    // edit.
    if (refusesSelectionEdit() || !layout.isValid())
        return;
    const std::optional<VerticalTrackingScope> scope = verticalTrackingScope(verticalScopeTime());
    if (!scope || !scope->plan || scope->plan->stackedLayout == layout)
        return;
    VerticalReframe changed = *scope->plan;
    changed.stackedLayout = layout;
    if (commit(*scope, changed))
        model().syncSelectedSegment();
}

// Opens a drag of one half. The guard on stackedDragging keeps a repeated call during the same
// drag from recording a second edit. The flag is raised last, after the scrub and the recorded
// edit, because from then on the gesture registered in the constructor counts as active.
void VerticalReframeEditing::beginStackedAdjustment() {
    EditorViewModel& editor = model();
    if (editor.isBusy() || stackedDragging)
        return;
    editor.showInspectorSection(InspectorSection::vertical);
    editor.transport().scrub(editor.currentTime);
    editor.recordEdit();
    stackedDragging = true;
}

void VerticalReframeEditing::endStackedAdjustment() {
    stackedDragging = false;
}

// ---------------------------------------------------------------------------------------------
// Manual ranges and keys

void VerticalReframeEditing::setManualBoundary(double at, bool isStart) {
    // Sets one end of a draft without touching the plan. Both selection bounds are allowed: with
    // in 2 and out 8, the times 2 and 8 pass and 8.1 does not. The ends may be set in either
    // order, since canAddManualRange judges the pair.
    EditorViewModel& editor = model();
    if (refusesSelectionEdit() || verticalLayoutMode() != VerticalLayoutMode::tracking ||
        !verticalEditingPlan() || !std::isfinite(at) || at < editor.inPoint || at > editor.outPoint)
        return;
    editor.transport().scrub(at);
    (isStart ? manualDraftStart : manualDraftEnd) = at;
}

// Both ends must lie in the scope found at the start. With pieces 0–5 and 5–9, a draft of 4–6 is
// refused because it leaves the first piece. A scope with stacked halves takes no manual ranges.
bool VerticalReframeEditing::canAddManualRange() const {
    if (refusesSelectionEdit() || !manualDraftStart->has_value() || !manualDraftEnd->has_value())
        return false;
    const double a = *manualDraftStart.get();
    const double b = *manualDraftEnd.get();
    const std::optional<VerticalTrackingScope> scope = verticalTrackingScope(a);
    if (!scope || !scope->plan || scope->plan->stackedLayout)
        return false;
    // The minimum length also refuses reversed ends, as their difference is negative. The test
    // against the scope's start is needed because a plan without pieces returns the whole
    // selection for any time.
    if (b - a < model().frameDuration() || a < scope->start || b > scope->end)
        return false;
    // Ranges must not overlap but may touch: beside an existing 3–5, a new range from 5 is
    // accepted and one from 4.9 is not.
    return std::none_of(
        scope->plan->manualRanges.begin(), scope->plan->manualRanges.end(),
        [&](const ManualReframeRange& range) { return b > range.start && a < range.end; });
}

// Turns the two drafts into a manual range, then selects it and enters editing. When commit
// refuses the change, the method returns early and the drafts stay.
void VerticalReframeEditing::addManualRange() {
    if (!canAddManualRange())
        return;
    EditorViewModel& editor = model();
    const double a = *manualDraftStart.get();
    const double b = *manualDraftEnd.get();
    // Dereferencing without a test relies on canAddManualRange, which has just found a scope with
    // a plan at the same start.
    const VerticalTrackingScope scope = *verticalTrackingScope(a);
    VerticalReframe changed = *scope.plan;
    // The crop is read before the range is added, so the first key repeats the framing the plan
    // already gives at the start.
    const ReframeSample::Center center =
        VerticalPlanEdits::cropCenter(changed, changed.cropRect(a, false));
    ManualReframeRange range;
    range.start = a;
    range.end = b;
    range.keys = {ManualReframeKey{QUuid::createUuid(), a, center.x, center.y, false, {}}};
    changed.manualRanges.push_back(range);
    // The push appends at the end whatever the start time, so sorting restores the order by start.
    std::stable_sort(
        changed.manualRanges.begin(), changed.manualRanges.end(),
        [](const ManualReframeRange& x, const ManualReframeRange& y) { return x.start < y.start; });
    if (!commit(scope, changed))
        return;
    // The plan received a copy of the range, so the local one still supplies the id to select.
    editor.setSelectedTimelineID(range.id, SelectionKind::manualRange);
    isEditingManualReframe = true;
    manualDraftStart = std::nullopt;
    manualDraftEnd = std::nullopt;
    editor.syncSelectedSegment();
    editor.transport().scrub(a);
    editor.transport().requestTimelineFocus();
}

// Looks through the plan in force at the cursor first and then through the pieces, so a range in a
// distant piece can be selected too. An unknown id changes nothing.
void VerticalReframeEditing::selectManualRange(const QUuid& id) {
    EditorViewModel& editor = model();
    std::vector<VerticalReframe> candidates;
    if (const std::optional<VerticalReframe> editing = verticalEditingPlan())
        candidates.push_back(*editing);
    const std::optional<VerticalReframe>& plan =
        editor.selectionValue(FeatureTable::entry<VerticalReframe>());
    if (plan && plan->timelinePlans) {
        for (const TimedVerticalReframe& piece : *plan->timelinePlans)
            if (piece.plan)
                candidates.push_back(*piece.plan);
    } else if (plan) {
        candidates.push_back(*plan);
    }
    if (editor.isBusy())
        return;
    for (const VerticalReframe& candidate : candidates) {
        const auto found =
            std::find_if(candidate.manualRanges.begin(), candidate.manualRanges.end(),
                         [&](const ManualReframeRange& range) { return range.id == id; });
        if (found == candidate.manualRanges.end())
            continue;
        const double start = found->start;
        editor.showInspectorSection(InspectorSection::vertical);
        editor.setSelectedTimelineID(id, SelectionKind::manualRange);
        isEditingManualReframe = true;
        // The cursor has to go to the range, because selectedManualRange searches the plan in
        // force at the cursor. A range may begin before the selection: with in 3 and a start of 2,
        // the scrub goes to 3.
        editor.transport().scrub(std::max(editor.inPoint.get(), start));
        editor.transport().requestTimelineFocus();
        return;
    }
}

// Searches the scope at the cursor, so a range in another piece is left alone. An id that is not
// found returns before commit and records no edit.
void VerticalReframeEditing::removeManualRange(const QUuid& id) {
    EditorViewModel& editor = model();
    if (editor.isBusy())
        return;
    const std::optional<VerticalTrackingScope> scope = verticalTrackingScope(verticalScopeTime());
    if (!scope || !scope->plan)
        return;
    VerticalReframe changed = *scope->plan;
    if (std::erase_if(changed.manualRanges,
                      [&](const ManualReframeRange& range) { return range.id == id; }) == 0)
        return;
    if (!commit(*scope, changed))
        return;
    // Removing some other range leaves the selection and the editing mode as they are.
    if (selectedManualRangeID() == id) {
        editor.setSelectedTimelineID(std::nullopt, SelectionKind::manualRange);
        isEditingManualReframe = false;
    }
    editor.syncSelectedSegment();
}

std::optional<QUuid> VerticalReframeEditing::selectedManualRangeID() const {
    return model().selectedTimelineID(SelectionKind::manualRange);
}

// The id can stay selected while the cursor is over another piece; the result is then empty, and
// crop editing is refused through canEditManualCrop.
std::optional<ManualReframeRange> VerticalReframeEditing::selectedManualRange() const {
    const std::optional<QUuid> id = selectedManualRangeID();
    const std::optional<VerticalReframe> plan = verticalEditingPlan();
    if (!id || !plan)
        return std::nullopt;
    for (const ManualReframeRange& range : plan->manualRanges)
        if (range.id == *id)
            return range;
    return std::nullopt;
}

// Uses the real cursor and not the clamped verticalScopeTime. With out at 8, a cursor on 8 is
// refused here, although the scope search would treat it as just below 8.
bool VerticalReframeEditing::canEditManualCrop() const {
    const EditorViewModel& editor = model();
    if (refusesSelectionEdit() || !isEditingManualReframe)
        return false;
    const std::optional<ManualReframeRange> range = selectedManualRange();
    const double now = editor.currentTime;
    return range && range->contains(now) && editor.inPoint <= now && now < editor.outPoint;
}

std::optional<ManualReframeKey> VerticalReframeEditing::currentManualKey() const {
    const std::optional<ManualReframeRange> range = selectedManualRange();
    if (!range)
        return std::nullopt;
    for (const ManualReframeKey& key : range->keys)
        if (std::abs(key.time - model().currentTime) < keyTolerance)
            return key;
    return std::nullopt;
}

// Fixes the time that the whole drag writes to. The guard on dragTime keeps a second call from
// moving that time or recording another edit while the drag runs.
void VerticalReframeEditing::beginManualCropDrag() {
    if (!canEditManualCrop() || dragTime)
        return;
    EditorViewModel& editor = model();
    editor.transport().scrub(editor.currentTime);
    editor.recordEdit();
    // Read after the scrub, so it holds the time at which the cursor then stands. It also marks
    // the drag as active for the gesture registered in the constructor.
    dragTime = editor.currentTime;
}

void VerticalReframeEditing::endManualCropDrag() {
    dragTime.reset();
}

// Pairs the scope at the cursor with the index of the selected range in that scope's plan. The
// index fits this plan and an unchanged copy of it, which is how the key methods use it;
// reordering or removing ranges first would make it point elsewhere.
std::optional<VerticalReframeEditing::ManualTarget> VerticalReframeEditing::manualTarget() const {
    const std::optional<VerticalTrackingScope> scope = verticalTrackingScope(verticalScopeTime());
    const std::optional<QUuid> id = selectedManualRangeID();
    if (!scope || !scope->plan || !id)
        return std::nullopt;
    const std::vector<ManualReframeRange>& ranges = scope->plan->manualRanges;
    for (std::size_t index = 0; index < ranges.size(); ++index)
        if (ranges[index].id == *id)
            return ManualTarget{*scope, index};
    return std::nullopt;
}

// Writes a crop centre at the drag's time, or at the cursor when no drag runs. The centre is
// clamped first so that the crop window stays inside the frame. Inside a tracking repair the
// change goes to EditorVerticalTrackingRepair; elsewhere it becomes a key of the selected range.
void VerticalReframeEditing::setManualCrop(double centerX, double centerY) {
    if (!canEditManualCrop() || !std::isfinite(centerX) || !std::isfinite(centerY))
        return;
    const std::optional<ManualTarget> target = manualTarget();
    if (!target)
        return;
    const double at = dragTime.value_or(model().currentTime.get());
    const VerticalReframe& plan = *target->scope.plan;
    const ReframeSample::Center center =
        VerticalPlanEdits::clampedCropCenter(plan, centerX, centerY);
    const auto& repairs = plan.trackingRepairs;
    // Repair ends are exclusive: with a repair of 2–4, time 2 takes the repair path and time 4 the
    // plain key path.
    const bool repaired =
        repairs && std::any_of(repairs->begin(), repairs->end(), [&](const BaseTimelineRange& r) {
            return r.start <= at && at < r.end;
        });
    VerticalReframe changed = plan;
    if (repaired) {
        changed = EditorVerticalTrackingRepair::correcting(plan, center, at);
    } else {
        ManualReframeRange& range = changed.manualRanges[target->range];
        // Writing goes through mutate on the copied plan, while the constant reference above still
        // names the original.
        std::vector<ManualReframeKey>& keys = range.keys.mutate();
        const auto near = std::find_if(keys.begin(), keys.end(), [&](const ManualReframeKey& key) {
            return std::abs(key.time - at) < keyTolerance;
        });
        // An existing key keeps its id and its exact time, so repeated moves during one drag
        // update a single key instead of piling up new ones.
        if (near != keys.end()) {
            near->centerX = center.x;
            near->centerY = center.y;
        } else {
            keys.push_back(
                ManualReframeKey{QUuid::createUuid(), at, center.x, center.y, false, {}});
            // A new key is appended first, so the order by time must be restored. With keys at 1
            // and 5, one added at 3 ends up between them.
            std::stable_sort(keys.begin(), keys.end(),
                             [](const ManualReframeKey& x, const ManualReframeKey& y) {
                                 return x.time < y.time;
                             });
        }
    }
    if (commit(target->scope, changed))
        model().syncSelectedSegment();
}

// Pins the framing that the plan gives at the cursor. Going through setManualCrop means that a key
// already there is updated rather than doubled, and that the repair path applies here as well.
void VerticalReframeEditing::addManualKeyAtCursor() {
    if (!canEditManualCrop())
        return;
    const std::optional<VerticalReframe> plan = verticalEditingPlan();
    if (!plan)
        return;
    const ReframeSample::Center center =
        VerticalPlanEdits::cropCenter(*plan, plan->cropRect(model().currentTime, false));
    setManualCrop(center.x, center.y);
}

// The cursor need not be inside the range, but the range must belong to the scope found there.
// Setting the value a key already has returns early and leaves its incoming centre alone.
void VerticalReframeEditing::setManualKeyJump(const QUuid& id, bool jump) {
    if (model().isBusy())
        return;
    const std::optional<ManualTarget> target = manualTarget();
    if (!target)
        return;
    VerticalReframe changed = *target->scope.plan;
    std::vector<ManualReframeKey>& keys = changed.manualRanges[target->range].keys.mutate();
    const auto key = std::find_if(keys.begin(), keys.end(),
                                  [&](const ManualReframeKey& each) { return each.id == id; });
    if (key == keys.end() || key->jump == jump)
        return;
    key->jump = jump;
    // An incoming centre stored under the former setting is dropped whenever the flag changes, in
    // either direction.
    key->incomingCenter.reset();
    if (commit(target->scope, changed))
        model().syncSelectedSegment();
}

// A range must keep at least one key, so the last one is refused; removing the whole range is the
// task of removeManualRange. The removal itself is left to EditorVerticalTrackingRepair, which
// works on the whole plan and not just the key list.
void VerticalReframeEditing::removeManualKey(const QUuid& id) {
    if (model().isBusy())
        return;
    const std::optional<ManualTarget> target = manualTarget();
    if (!target)
        return;
    const VerticalReframe& plan = *target->scope.plan;
    const CowVector<ManualReframeKey>& keys = plan.manualRanges[target->range].keys;
    if (keys.size() < 2 || std::none_of(keys.begin(), keys.end(),
                                        [&](const ManualReframeKey& key) { return key.id == id; }))
        return;
    if (commit(target->scope, EditorVerticalTrackingRepair::removing(plan, id)))
        model().syncSelectedSegment();
}

// Clears the transient state of both drags and of manual editing without touching the plan. State
// added for a new kind of manual edit belongs here too, since selecting a fragment, changing the
// mode and clearing the document all rely on this one method.
void VerticalReframeEditing::resetManualEditing() {
    stackedDragging = false;
    manualDraftStart = std::nullopt;
    manualDraftEnd = std::nullopt;
    model().setSelectedTimelineID(std::nullopt, SelectionKind::manualRange);
    isEditingManualReframe = false;
    dragTime.reset();
}

// ---------------------------------------------------------------------------------------------
// Smart layout

std::optional<SmartLayout> VerticalReframeEditing::smartLayoutInForce() const {
    // Returning none while the editor is busy gives the panel methods that start here their busy
    // check.
    if (model().isBusy())
        return std::nullopt;
    return activeSmartLayout();
}

// Puts a smart layout in place for a scene or for the time at the cursor. The plan must already
// have stacked halves. The final store goes through setStackedLayout, which adds its own checks
// and skips an unchanged layout.
void VerticalReframeEditing::setSmartLayout(const SmartLayout& layout,
                                            std::optional<QUuid> sceneID) {
    EditorViewModel& editor = model();
    if (editor.isBusy() || !layout.isValid())
        return;
    const std::optional<VerticalReframe> plan = verticalEditingPlan();
    if (!plan || !plan->stackedLayout)
        return;
    const std::optional<SmartLayout>& current = plan->stackedLayout->smart;
    double at = verticalScopeTime();
    // A named scene has to exist in the present layout. Its start then replaces the cursor time,
    // so a scene can be edited while the cursor is elsewhere in the same plan.
    if (sceneID) {
        if (!current || !current->scenes)
            return;
        const auto found =
            std::find_if(current->scenes->begin(), current->scenes->end(),
                         [&](const SmartScene& scene) { return scene.id == *sceneID; });
        if (found == current->scenes->end())
            return;
        at = found->start;
    }
    // A layout without scenes of its own needs an existing scene to go into. With scenes 0–4 and
    // 6–9, an edit at 5 has no place, so it ends with a notice and no change. A layout that brings
    // its own scenes passes.
    if (!layout.scenes && current && current->scenes && !current->sceneAt(at)) {
        smartLayoutNotice = missingSceneNotice;
        return;
    }
    // The scrub must precede the store, because setStackedLayout finds its scope from the cursor
    // and would otherwise change the piece where the cursor was before.
    editor.transport().scrub(at);
    StackedLayout changed = *plan->stackedLayout;
    changed.smart = SmartLayoutEdits::replacingSmartPanels(layout, current, at);
    setStackedLayout(changed);
}

// Lays out a changed panel list while keeping the side of the primary band and the height of the
// top band. Adding, moving and removing panels all end here.
void VerticalReframeEditing::rearrange(std::vector<SmartPanel> panels, const SmartLayout& inForce) {
    setSmartLayout(SmartLayout::arranged(std::move(panels), inForce.resolvedPrimaryOnTop(),
                                         inForce.resolvedTopFraction()));
}

void VerticalReframeEditing::setSmartPrimaryOnTop(bool primaryOnTop) {
    const std::optional<SmartLayout> inForce = smartLayoutInForce();
    if (!inForce || inForce->resolvedPrimaryOnTop() == primaryOnTop)
        return;
    // The primary band keeps its height on the other side.
    setSmartLayout(
        SmartLayout::arranged(inForce->panels, primaryOnTop, 1 - inForce->resolvedTopFraction()));
}

void VerticalReframeEditing::setSmartTopBalance(double balance) {
    if (!std::isfinite(balance))
        return;
    const std::optional<SmartLayout> inForce = smartLayoutInForce();
    if (!inForce)
        return;
    // A balance of 0 gives equal halves and 20 gives 0.7. A balance of 40 would give 0.9 and is
    // held at 0.8, so neither band falls below a fifth of the height.
    const double fraction = std::clamp(balance / 100 + 0.5, 0.2, 0.8);
    setSmartLayout(
        SmartLayout::arranged(inForce->panels, inForce->resolvedPrimaryOnTop(), fraction));
}

// Does nothing once the maximum number of panels is reached. The number in the name comes from the
// count, so a panel added to two others is given 3.
void VerticalReframeEditing::addSmartPanel() {
    const std::optional<SmartLayout> inForce = smartLayoutInForce();
    if (!inForce || inForce->panels.size() >= SmartLayout::maximumPanelCount)
        return;
    std::vector<SmartPanel> panels = inForce->panels;
    panels.push_back(SmartLayoutEdits::newPanel(QStringLiteral("Область ") +
                                                QString::number(panels.size() + 1)));
    rearrange(std::move(panels), *inForce);
}

// Swaps the panel with the one at the offset and does not shift those between: in A, B, C, D,
// moving A by 2 gives C, B, A, D. A target outside the list is ignored, not clamped.
void VerticalReframeEditing::moveSmartPanel(const QUuid& id, int offset) {
    const std::optional<SmartLayout> inForce = smartLayoutInForce();
    if (!inForce)
        return;
    std::vector<SmartPanel> panels = inForce->panels;
    const auto found = std::find_if(panels.begin(), panels.end(),
                                    [&](const SmartPanel& panel) { return panel.id == id; });
    if (found == panels.end())
        return;
    // The difference is signed, so a move before the first panel shows up as a negative index and
    // is caught below.
    const auto target = (found - panels.begin()) + offset;
    if (target < 0 || target >= static_cast<std::ptrdiff_t>(panels.size()))
        return;
    std::iter_swap(found, panels.begin() + target);
    rearrange(std::move(panels), *inForce);
}

// The last remaining panel cannot be removed, so a layout keeps at least one.
void VerticalReframeEditing::removeSmartPanel(const QUuid& id) {
    const std::optional<SmartLayout> inForce = smartLayoutInForce();
    if (!inForce || inForce->panels.size() < 2)
        return;
    std::vector<SmartPanel> panels = inForce->panels;
    // An id that names no panel changes nothing, not even the arrangement.
    if (std::erase_if(panels, [&](const SmartPanel& panel) { return panel.id == id; }) == 0)
        return;
    rearrange(std::move(panels), *inForce);
}

// Chooses between a ready preset and a layout split into scenes. When no webcam overlay meets the
// selection, the preset is applied and the method ends; otherwise the scenes are derived from the
// media overlays between the in and out points.
void VerticalReframeEditing::configureWebcamLayout() {
    EditorViewModel& editor = model();
    const std::optional<VerticalReframe>& plan =
        editor.selectionValue(FeatureTable::entry<VerticalReframe>());
    if (editor.isBusy() || !plan || !plan->stackedLayout || !plan->stackedLayout->smart)
        return;
    const std::vector<VideoMediaOverlay>& media =
        editor.selectionValue(FeatureTable::entry<VideoMediaOverlay>()).vector();
    // An overlay counts when it belongs to a webcam group and also meets the selected range.
    const bool hasWebcam =
        std::any_of(media.begin(), media.end(), [&](const VideoMediaOverlay& overlay) {
            return overlay.webcamGroupID && overlay.intersects(editor.inPoint, editor.outPoint);
        });
    if (!hasWebcam) {
        setSmartLayout(SmartLayoutEdits::webcamPreset());
        return;
    }
    setSmartLayout(VideoMediaSmartLayout::sceneLayout(SmartLayoutEdits::mainContentLayout(), media,
                                                      editor.inPoint, editor.outPoint));
    // Set after setSmartLayout, which can write a notice of its own to the same field.
    smartLayoutNotice = webcamNotice;
}

// ---------------------------------------------------------------------------------------------
// EditorComponent

void VerticalReframeEditing::setEditingManualReframe(bool on) {
    isEditingManualReframe = on;
}

void VerticalReframeEditing::showSmartLayoutNotice(std::optional<QString> text) {
    smartLayoutNotice = std::move(text);
}

void VerticalReframeEditing::clearDocument() {
    smartLayoutNotice = std::nullopt;
    resetManualEditing();
}

// Ends the drag of the halves and leaves the drafts, the selected range and the crop drag alone;
// those are cleared by the callback for a selected fragment.
void VerticalReframeEditing::loadSelection(const EffectRecords&) {
    stackedDragging = false;
}

void VerticalReframeEditing::resetSelection() {
    resetManualEditing();
}

} // namespace morvane
