/*
 * Cuts, trims, reorders, renames and replaces parts of the main track, and carries what lies over
 * the track along with it. A timing change is computed first as a BaseTimelineEdit holding the
 * track before and after, then recordEdit runs, and applyBaseTimelineEdit retimes effects,
 * subtitles, fragments, IN, OUT and the playhead from a snapshot of the earlier state. Splitting
 * and renaming move nothing in time and store the track directly. A trim gesture holds one
 * snapshot from begin to end and computes every step from it. Replacing the track with the
 * fragments builds its own time maps, because each fragment lands in a new place.
 */
#include "timeline/editing/BaseTrackEditing.h"

#include "audio/VideoAudioClip.h"
#include "audio/VideoAudioDuckingTimeline.h"
#include "core/MorvaneError.h"
#include "document/BaseTimelineRetimingClip.h"
#include "document/DocumentRules.h"
#include "document/FeatureTable.h"
#include "editor/EditorCommandRegistry.h"
#include "editor/EditorViewModel.h"
#include "reframe/TimedVerticalReframe.h"
#include "render/BaseTimelineCanvas.h"
#include "render/BaseTimelinePlanMerge.h"
#include "render/EditorTimelineIntegrity.h"
#include "subtitles/BaseTimelineRetimingSubtitles.h"
#include "timeline/editing/TimelineAnalysisEditing.h"
#include "tracking/BaseTimelineRetimingPlan.h"

#include <QGuiApplication>
#include <QKeySequence>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

using Kind = TimelineSelection::Kind;

// A span's slice in a timeline; none when the timeline has no span with the id.
std::optional<BaseTimelineSlice> sliceOf(const BaseTimeline& timeline, const QUuid& id) {
    for (BaseTimelineSlice& slice : timeline.slices())
        if (slice.spanID == id)
            return slice;
    return std::nullopt;
}

// The record lists of the pieces joined in piece order, list by list.
EffectRecords joinedRecords(const std::vector<ClipSegment>& pieces) {
    EffectRecords joined;
    // Pieces are the outer loop, so within each list the elements of an earlier piece come before
    // those of a later one.
    for (const ClipSegment& piece : pieces)
        for (const FeatureTableEntry* entry : FeatureTable::all())
            if (entry->retimes() && entry->isList())
                entry->append(joined, piece);
    return joined;
}

// Stores the pieces' records, joined in piece order, as the working selection's lists.
void storeJoinedRecords(EditorViewModel& editor, const std::vector<ClipSegment>& pieces) {
    const EffectRecords joined = joinedRecords(pieces);
    // Starts from the current records, so values that are not retimed lists stay as they are; the
    // collected keys name just the lists that were replaced.
    EffectRecords records = editor.selectionRecords.get();
    std::vector<std::string_view> keys;
    for (const FeatureTableEntry* entry : FeatureTable::all())
        if (entry->retimes() && entry->isList()) {
            entry->copy(records, joined);
            keys.emplace_back(entry->key());
        }
    editor.storeSelectionRecords(std::move(records), keys);
}

std::vector<SubtitleTrack> subtitlesOf(const std::vector<ClipSegment>& pieces) {
    // Pieces without subtitles are skipped, so the result can be shorter than `pieces` or empty
    // and does not line up with it by index.
    std::vector<SubtitleTrack> tracks;
    for (const ClipSegment& piece : pieces)
        if (piece.subtitles)
            tracks.push_back(*piece.subtitles);
    return tracks;
}

// The edit with material past the old end of the track (up to `tailEnd`) moving with the end.
BaseTimelineEdit withTail(const BaseTimelineEdit& edit, double tailEnd) {
    const double oldDuration = edit.before.duration();
    // When nothing reaches past the old end there is no tail to move, and the edit goes back
    // unchanged.
    if (!(oldDuration < tailEnd))
        return edit;
    const auto lastID = [](const BaseTimeline& timeline) {
        // An empty track has no last span to name, but the tail's time map still needs an id on
        // both sides, so a fresh one stands in.
        return timeline.spans.empty() ? QUuid::createUuid() : timeline.spans.back().id;
    };
    const double newDuration = edit.after.duration();
    std::vector<BaseTimelineTimeMap> maps = edit.mappings();
    // The tail keeps its length and shifts by the change in duration. With an old end of 10, a
    // tail to 14 and a new end of 7, the added map takes 10..14 to 7..11.
    maps.push_back({lastID(edit.before), lastID(edit.after), oldDuration, tailEnd, newDuration,
                    tailEnd + newDuration - oldDuration});
    return BaseTimelineEdit(edit.before, edit.after, std::move(maps));
}

// The plan given to a re-timed piece that lost its fragment's plan: centred over the piece.
VerticalReframe placeholderPlan(const VerticalReframe& plan, double start, double end) {
    // The same centred sample is used at both ends of the piece, so the framing does not move
    // between them.
    ReframeSample first;
    first.time = start;
    first.centerX = 0.5;
    first.centerY = 0.5;
    first.confident = true;
    ReframeSample last = first;
    last.time = end;
    TimedVerticalReframe whole;
    whole.start = start;
    whole.end = end;
    VerticalReframe placeholder;
    placeholder.start = start;
    placeholder.end = end;
    // Frame sizes and subject come from the lost plan, so the piece keeps its output shape; the
    // samples and time span are built anew from the piece.
    placeholder.sourceWidth = plan.sourceWidth;
    placeholder.sourceHeight = plan.sourceHeight;
    placeholder.subject = plan.subject;
    placeholder.outputWidth = plan.outputWidth;
    placeholder.samples = CowVector<ReframeSample>(std::vector<ReframeSample>{first, last});
    placeholder.timelinePlans =
        CowVector<TimedVerticalReframe>(std::vector<TimedVerticalReframe>{whole});
    return placeholder;
}

} // namespace

BaseTrackEditing::BaseTrackEditing(EditorContext& editorContext) : context(editorContext) {
    // These pass-through defaults return their input or do nothing, so the edit code can call each
    // hook without testing whether another function was installed.
    tracking.preservingValidatedBlurTracking =
        [](const CowVector<VideoBlurRegion>& regions, const std::optional<VerticalReframe>&,
           const std::optional<BaseTimeline>&) { return regions; };
    tracking.preservingValidatedTextTracking =
        [](const CowVector<VideoTextOverlay>& texts, const std::optional<VerticalReframe>&,
           const CowVector<VideoAutoZoom>&, const std::optional<BaseTimeline>&) { return texts; };
    tracking.restampRetimedTextTracking = [] {};
    tracking.deduplicateTimelineEffects = [] {};
    context.activity.add(EditorActivity::Kind::gesture, QStringLiteral("isAdjustingBaseTimeline"),
                         [this] { return isAdjustingBaseTimeline(); },
                         {.blocksUpdate = true, .unsettlesPreview = true});
    // The handler returns at once when no trim is open, so ending adjustments in general costs
    // nothing here.
    context.activity.addAdjustmentEnd([this] { endBaseTimelineAdjustment(); });
    registerCommands();
}

void BaseTrackEditing::registerCommands() {
    using Section = EditorShortcutHelp::Section;
    EditorCommandRegistry& commands = context.commands;
    commands.add({QStringLiteral("split"),
                  QStringLiteral("Разрезать в позиции курсора"),
                  {QKeySequence(Qt::CTRL | Qt::Key_B)},
                  [this] { return canSplitBaseVideo(); },
                  [this] {
                      // Ctrl+B typed into a focused text field belongs to the field.
                      const QObject* focus = QGuiApplication::focusObject();
                      // The Control key test limits this to the typed shortcut: running the
                      // command without Control held still splits, even while a text field has the
                      // focus.
                      const bool typing =
                          focus && (QGuiApplication::keyboardModifiers() & Qt::ControlModifier) &&
                          (focus->inherits("QLineEdit") || focus->inherits("QTextEdit") ||
                           focus->inherits("QPlainTextEdit"));
                      if (!typing)
                          splitBaseVideoAtPlayhead();
                  }});
    // No key sequence is bound for this command or the next; Q and W appear just in their titles
    // and in the help entry below.
    commands.add({QStringLiteral("removeLeft"),
                  QStringLiteral("Удалить слева от курсора до разреза · Q"),
                  {},
                  [this] { return canRemoveBaseLeftToPlayhead(); },
                  [this] { removeBaseLeftToPlayhead(); }});
    commands.add({QStringLiteral("removeRight"),
                  QStringLiteral("Удалить справа от курсора до разреза · W"),
                  {},
                  [this] { return canRemoveBaseRightFromPlayhead(); },
                  [this] { removeBaseRightFromPlayhead(); }});
    commands.add({QStringLiteral("replaceBaseWithFragments"),
                  QStringLiteral("Заменить оригинал на таймлайне"),
                  {},
                  [this] { return canReplaceBaseWithFragments(); },
                  [this] { replaceBaseWithFragments(); }});
    commands.removeSelectedTimelineItem = [this] { return removeSelectedTimelineItem(); };
    commands.addHelp({Section::editing, QStringLiteral("C / Ctrl B"),
                      QStringLiteral("Разрезать основную дорожку в позиции курсора.")});
    commands.addHelp({Section::editing, QStringLiteral("Q / W"),
                      QStringLiteral("Удалить часть слева / справа от курсора до разреза.")});
}

void BaseTrackEditing::setRemoval(TimelineSelection::Kind kind, Removal removal) {
    // There is one handler per kind, and setting a second replaces the first. A handler for the
    // base kind would never be called, because removeSelectedTimelineItem deals with that kind
    // before it looks here.
    removals[kind] = std::move(removal);
}

double BaseTrackEditing::frame() const {
    return model().frameDuration();
}

std::optional<BaseTimeline> BaseTrackEditing::workingTimeline() const {
    const std::optional<BaseTimeline>& timeline = model().baseTimeline.get();
    if (!timeline)
        return std::nullopt;
    // Black fills the track up to the editor's duration, so a playhead past the last real part,
    // under content that outlasts the track, still has a part to cut. The result is none when the
    // extension fails, and the commands built on it then do nothing.
    return timeline->extendingWithBlack(model().duration());
}

void BaseTrackEditing::rebuildPreview() const {
    model().transport().prepareVideoAudioPreview();
}

// ---------------------------------------------------------------------------------------------
// Applying an edit

void BaseTrackEditing::applyBaseTimelineEdit(const BaseTimelineEdit& plainEdit,
                                             const EditState& baseline,
                                             const SubtitlesBeforeEdit& transcriptDeletion) {
    // Effects, fragments and range are read from `baseline`, not from the editor. During a trim
    // the editor already holds the result of the previous step; starting from it would lose for
    // good whatever a shorter step had cut off.
    EditorViewModel& editor = model();
    const EditCoreSlice& b = baseline.core;
    const EffectRecords& effects = b.effects;
    double playhead = editor.currentTime;
    {
        const EditorViewModel::RestoringGuard restoring(editor);
        // A trim dragged back to where it began gives an unchanged edit while the editor still
        // holds an earlier step, so the baseline values are put back one by one.
        if (!plainEdit.changed()) {
            editor.storeSelectionOriginalAudioMuted(b.originalAudioMuted);
            editor.storeSelectionValue(FeatureTable::entry<VideoAudioDucking>(),
                                       effects.primaryAudioDucking);
            editor.storeBaseTimeline(b.baseTimeline);
            editor.storeSelectionEffects(effects);
            editor.storeSegments(b.segments);
            editor.storeInPoint(b.start);
            editor.storeOutPoint(b.end);
        } else {
            // Finds the furthest point that must move with the end of the track. With a track of
            // 10, OUT at 12 and a media overlay ending at 14, the tail reaches 14.
            double tailEnd = b.end;
            for (const VideoMediaOverlay& media : effects.videoMedia)
                tailEnd = std::max(tailEnd, media.end);
            const BaseTimelineEdit edit = withTail(plainEdit, tailEnd);
            const double oldDuration = edit.before.duration();
            const std::optional<SubtitleTrack> subtitles =
                transcriptDeletion ? transcriptDeletion(effects.subtitles) : effects.subtitles;

            // Wraps the working selection's effects in a temporary fragment, so the same retiming
            // serves them and the real fragments. It spans the whole old track and its tail
            // whatever OUT is: with OUT at 6 on a track of 10 it still covers 0..10, and effects
            // after OUT are retimed too.
            ClipSegment work;
            static_cast<EffectRecords&>(work) = effects;
            work.name = QStringLiteral("Монтаж");
            work.start = 0;
            work.end = std::max(tailEnd, oldDuration);
            work.subtitles = subtitles;
            // Both hooks run before the retiming and get the reframe plan and track from before
            // the edit, which are the ones these records still match.
            work.blurRegions = tracking.preservingValidatedBlurTracking(
                effects.blurRegions, effects.verticalReframe, b.baseTimeline);
            work.videoTexts = tracking.preservingValidatedTextTracking(
                effects.videoTexts, effects.verticalReframe, effects.autoZooms, b.baseTimeline);
            const std::vector<ClipSegment> pieces = BaseTimelineRetiming::clip(work, edit);

            editor.storeSelectionValue(
                FeatureTable::entry<VideoAudioDucking>(),
                VideoAudioDuckingTimeline::retimed(effects.primaryAudioDucking, edit));
            // The new track is stored before the subtitles, OUT and the plan are worked out,
            // because they use editor.duration() as the length after the edit.
            editor.storeBaseTimeline(edit.after);
            selectMixedAudioOfSilentSource();
            storeJoinedRecords(editor, pieces);
            // The plan is one value and not a list, so it is retimed as a whole from the baseline
            // instead of being joined from the pieces.
            editor.storeSelectionValue(FeatureTable::entry<VerticalReframe>(),
                                       BaseTimelineRetiming::plan(effects.verticalReframe, edit));
            // A cut can leave the subtitles spread over several pieces; they are merged back into
            // the single track the selection holds.
            editor.storeSelectionValue(
                FeatureTable::entry<SubtitleTrack>(),
                BaseTimelineRetiming::mergedSubtitles(subtitlesOf(pieces), 0, editor.duration()));

            std::vector<ClipSegment> segments;
            // Each fragment is copied, because the baseline must stay intact for the next step of
            // a gesture.
            for (ClipSegment fragment : b.segments) {
                fragment.videoTexts = tracking.preservingValidatedTextTracking(
                    fragment.videoTexts, fragment.verticalReframe, fragment.autoZooms,
                    b.baseTimeline);
                fragment.blurRegions = tracking.preservingValidatedBlurTracking(
                    fragment.blurRegions, fragment.verticalReframe, b.baseTimeline);
                // The transcript deletion was applied to the selection's subtitles above;
                // fragments carry their own subtitles and need the same change before they are
                // retimed.
                if (transcriptDeletion)
                    fragment.subtitles = transcriptDeletion(fragment.subtitles);
                // Retiming gives a list for each fragment, so the segment list is built anew
                // instead of being updated in place.
                for (ClipSegment& piece : BaseTimelineRetiming::clip(fragment, edit))
                    segments.push_back(std::move(piece));
            }
            editor.storeSegments(CowVector<ClipSegment>(std::move(segments)));

            const double gap = frame();
            const BaseTimelineEdit::Selection mapped =
                edit.clampedSelection(b.start, b.end, editor.currentTime, gap);
            editor.storeInPoint(mapped.start);
            // An OUT that sat at or past the old end sticks to the new end, within a tolerance for
            // rounding. On a track of 10 shortened to 7, OUT at 10 becomes the new duration, while
            // OUT at 6 takes its mapped position.
            editor.storeOutPoint(b.end >= oldDuration - 1e-6 ? editor.duration() : mapped.end);
            // When the mapping leaves OUT before IN, IN steps back to one frame before OUT, but
            // not below zero.
            if (editor.outPoint < editor.inPoint)
                editor.storeInPoint(std::max(0.0, editor.outPoint - gap));
            playhead = mapped.playhead;

            // The retimed plan may no longer cover IN to OUT. It is then padded to the full
            // duration; if padding gives nothing, the retimed plan stays as stored above.
            if (const std::optional<VerticalReframe>& plan =
                    editor.selectionValue(FeatureTable::entry<VerticalReframe>());
                plan && !DocumentRules::verticalCoverage(*plan, editor.inPoint, editor.outPoint,
                                                         editor.baseTimeline)) {
                if (auto padded = EditorTimelineIntegrity::padding(*plan, editor.duration()))
                    editor.storeSelectionValue(FeatureTable::entry<VerticalReframe>(),
                                               std::move(padded));
            }
            // The selection survives only if a retimed piece still has the selected fragment's id;
            // otherwise it is cleared, so it cannot point to a fragment that is gone.
            const bool selectedKept =
                b.selected && std::any_of(editor.segments->begin(), editor.segments->end(),
                                          [&](const ClipSegment& fragment) {
                                              return fragment.id == *b.selected;
                                          });
            editor.storeSelectedSegmentID(selectedKept ? b.selected : std::nullopt);
            // This hook takes no arguments, so it comes after the retimed texts, plan and track
            // have been stored.
            tracking.restampRetimedTextTracking();
        }
    }
    // Refreshing, marking dirty and seeking wait until the guard's scope has closed and the new
    // state is complete.
    editor.refreshBaseTimelineArtifacts();
    editor.markDirty();
    // No seek happens during a trim, because trimBaseSpan shows a held frame at the dragged edge
    // instead. Elsewhere the mapped playhead is limited to the new duration.
    if (plainEdit.changed() && !isAdjustingBaseTimeline())
        editor.transport().scrub(std::min(playhead, editor.duration()));
}

void BaseTrackEditing::selectMixedAudioOfSilentSource() {
    EditorViewModel& editor = model();
    // Acts only when the source video is known and has no audio track of its own; a source with
    // sound keeps the current choice.
    if (!editor.mediaInfo->has_value() || !editor.mediaInfo.get()->audioTracks.empty())
        return;
    // Takes the first track the editor offers, or none if the list is empty. The edit calls this
    // after storing the new track, so the list is asked for once the change is in place.
    const std::vector<AudioTrack> tracks = editor.audioTracks();
    editor.storeSelectedAudioStreamIndex(tracks.empty() ? std::nullopt
                                                        : std::optional(tracks.front().id));
}

// ---------------------------------------------------------------------------------------------
// Commands

void BaseTrackEditing::selectBaseSpan(const QUuid& id) {
    const std::optional<BaseTimeline>& timeline = model().baseTimeline.get();
    // An id without a slice is ignored, which keeps the rule in checkInvariants that a selected
    // part exists in the main track.
    if (model().isBusy() || !timeline || !sliceOf(*timeline, id))
        return;
    model().setSelectedTimelineID(id, Kind::base);
}

void BaseTrackEditing::selectSpanUnderPlayhead(const BaseTimeline& timeline) {
    // The playhead can lie past the end of the given track, so it is limited to the duration
    // before the lookup. If no part is found there, the selection is cleared instead of being left
    // on a removed part.
    const double at = std::min(model().currentTime.get(), timeline.duration());
    if (const auto location = timeline.mapping(at))
        model().setSelectedTimelineID(location->slice.spanID, Kind::base);
    else
        model().setSelectedTimelineID(std::nullopt, Kind::base);
}

bool BaseTrackEditing::canSplitBaseVideo() const {
    if (model().isBusy())
        return false;
    const std::optional<BaseTimeline> working = workingTimeline();
    // Computes the same split as the command does and drops the result, so the command is offered
    // by the same test that decides whether it works.
    return working && working->splitting(model().currentTime, frame()).has_value();
}

void BaseTrackEditing::splitBaseVideoAtPlayhead() {
    EditorViewModel& editor = model();
    // An open trim is closed first, so the split starts from a finished track and gets its own
    // recorded edit.
    context.activity.endAdjustments();
    if (editor.isBusy())
        return;
    const std::optional<BaseTimeline> working = workingTimeline();
    if (!working)
        return;
    const std::optional<BaseTimelineEdit> edit = working->splitting(editor.currentTime, frame());
    if (!edit)
        return;
    // Recorded before the first store, so the recorded state is the one without the cut.
    editor.recordEdit();
    // A cut moves no material in time, so nothing needs retiming and applyBaseTimelineEdit is not
    // used. The stored track includes any black that workingTimeline added.
    editor.storeBaseTimeline(edit->after);
    selectSpanUnderPlayhead(edit->after);
    editor.refreshBaseTimelineArtifacts();
    editor.markDirty();
    rebuildPreview();
}

bool BaseTrackEditing::canRemoveBaseLeftToPlayhead() const {
    if (model().isBusy())
        return false;
    const std::optional<BaseTimeline> working = workingTimeline();
    // A range is enough to offer the command; removeAtPlayhead decides whether taking it out gives
    // a usable edit.
    return working && working->leadingRemovalRange(model().currentTime).has_value();
}

bool BaseTrackEditing::canRemoveBaseRightFromPlayhead() const {
    if (model().isBusy())
        return false;
    const std::optional<BaseTimeline> working = workingTimeline();
    return working && working->trailingRemovalRange(model().currentTime).has_value();
}

void BaseTrackEditing::commitEdit(const BaseTimelineEdit& edit) {
    EditorViewModel& editor = model();
    // The snapshot is taken before anything is stored, since the retiming reads its input from it.
    // Callers have already checked that the editor is not busy, and afterwards they set the
    // selected part and rebuild the preview themselves.
    const EditState baseline = editor.editState();
    editor.recordEdit();
    applyBaseTimelineEdit(edit, baseline);
}

void BaseTrackEditing::removeBaseLeftToPlayhead() {
    removeAtPlayhead(true);
}

void BaseTrackEditing::removeBaseRightFromPlayhead() {
    removeAtPlayhead(false);
}

void BaseTrackEditing::removeAtPlayhead(bool leading) {
    EditorViewModel& editor = model();
    if (editor.isBusy())
        return;
    // Busy is tested on both sides of this call: before it, so a busy editor keeps its open
    // gesture, and after it, because ending an adjustment can itself start work.
    context.activity.endAdjustments();
    if (editor.isBusy())
        return;
    const std::optional<BaseTimeline> working = workingTimeline();
    if (!working)
        return;
    const double at = editor.currentTime;
    const auto range =
        leading ? working->leadingRemovalRange(at) : working->trailingRemovalRange(at);
    // No edit is recorded unless both the range and the removal exist, so a command that cannot
    // act leaves no trace.
    const auto edit = range ? working->removing(range->start, range->end) : std::nullopt;
    if (!edit)
        return;
    commitEdit(*edit);
    // The part selected before may be gone. This runs after commitEdit, which has already sought
    // the playhead to its place in the shortened track.
    selectSpanUnderPlayhead(edit->after);
    rebuildPreview();
}

void BaseTrackEditing::removeSelectedBaseSpan() {
    EditorViewModel& editor = model();
    if (editor.isBusy())
        return;
    context.activity.endAdjustments();
    if (editor.isBusy())
        return;
    const std::optional<QUuid> id = editor.selectedTimelineID(Kind::base);
    // Uses the stored track without the black extension, because the selected id refers to a part
    // that is really there.
    const std::optional<BaseTimeline>& timeline = editor.baseTimeline.get();
    if (!id || !timeline)
        return;
    const std::optional<BaseTimelineSlice> slice = sliceOf(*timeline, *id);
    // The part's whole display range is removed; a selected id without a slice ends in no edit.
    const auto edit =
        slice ? timeline->removing(slice->displayStart, slice->displayEnd) : std::nullopt;
    if (!edit)
        return;
    commitEdit(*edit);
    selectSpanUnderPlayhead(edit->after);
    rebuildPreview();
}

void BaseTrackEditing::renameBaseSpan(const QUuid& id, const QString& name) {
    EditorViewModel& editor = model();
    const std::optional<BaseTimeline>& timeline = editor.baseTimeline.get();
    if (editor.isBusy() || !timeline)
        return;
    std::optional<BaseTimeline> renamed = timeline->renaming(id, name);
    // An unknown id or an unchanged name stops here, so neither records an edit nor marks the
    // document dirty.
    if (!renamed || *renamed == *timeline)
        return;
    context.activity.endAdjustments();
    editor.recordEdit();
    // A name is no media: the analysis copy stays.
    editor.timelineAnalysis().spanRenamed(*timeline, *renamed);
    // Stored after spanRenamed because `timeline` refers to the editor's own value, and that call
    // still needs the track with the old name.
    editor.storeBaseTimeline(std::move(renamed));
    editor.setSelectedTimelineID(id, Kind::base);
    editor.markDirty();
}

void BaseTrackEditing::moveBaseSpan(const QUuid& id, int offset) {
    EditorViewModel& editor = model();
    context.activity.endAdjustments();
    const std::optional<BaseTimeline>& timeline = editor.baseTimeline.get();
    if (editor.isBusy() || !timeline)
        return;
    std::vector<BaseTimelineSlice> slices = timeline->slices();
    const auto found =
        std::find_if(slices.begin(), slices.end(),
                     [&](const BaseTimelineSlice& slice) { return slice.spanID == id; });
    if (found == slices.end())
        return;
    const long from = found - slices.begin();
    const long to = from + offset;
    // A move past either end is ignored, not cut short to the last place.
    if (offset == 0 || to < 0 || to >= static_cast<long>(slices.size()))
        return;
    // The part changes places with the one `offset` away; those in between stay. Moving A by 2 in
    // A B C D gives C B A D.
    std::swap(slices[from], slices[to]);
    // The slices keep their old display times, so the list reads as old ranges in their new
    // playing order. With A at 0..4 and B at 4..10, moving A by 1 gives 4..10, then 0..4, and
    // replacing() builds the track from that.
    std::vector<BaseTimelineRange> ranges;
    ranges.reserve(slices.size());
    for (const BaseTimelineSlice& slice : slices)
        ranges.push_back({slice.displayStart, slice.displayEnd});
    const std::optional<BaseTimelineEdit> edit = timeline->replacing(ranges);
    if (!edit)
        return;
    commitEdit(*edit);
    editor.setSelectedTimelineID(id, Kind::base);
    rebuildPreview();
}

// ---------------------------------------------------------------------------------------------
// The trim gesture

void BaseTrackEditing::beginBaseTimelineAdjustment(const QUuid& id) {
    EditorViewModel& editor = model();
    const std::optional<BaseTimeline>& timeline = editor.baseTimeline.get();
    if (editor.isBusy() || isAdjustingBaseTimeline() || !timeline || !sliceOf(*timeline, id))
        return;
    // Must come before the baseline is set: the end handler registered in the constructor would
    // otherwise close this new gesture at once.
    context.activity.endAdjustments();
    // Recorded once for the whole gesture; trimBaseSpan records nothing, so a drag of many steps
    // stays one edit.
    editor.recordEdit();
    gestureBaseline = editor.editState();
    editor.setSelectedTimelineID(id, Kind::base);
    editor.transport().pauseTransport(false);
}

void BaseTrackEditing::trimBaseSpan(const QUuid& id, double sourceStart, double sourceEnd,
                                    bool previewStart) {
    if (!gestureBaseline || !gestureBaseline->core.baseTimeline)
        return;
    // The part is looked up in the track from before the gesture, so the given source times are
    // absolute positions and not offsets from the last step.
    const BaseTimeline& before = *gestureBaseline->core.baseTimeline;
    const std::optional<BaseTimelineSlice> old = sliceOf(before, id);
    if (!old)
        return;
    const double gap = frame();
    // Only the dragged edge changes; the other keeps its value from before the gesture.
    double in = old->sourceStart;
    double out = old->sourceEnd;
    // The start stops at 0 and one frame before the end. For a part of 2..8 with a frame of 0.04,
    // dragging the start to 9 gives 7.96.
    if (previewStart) {
        in = std::max(0.0, std::min(sourceStart, old->sourceEnd - gap));
    } else {
        // How far the end can go depends on what the part plays: black has just the general
        // maximum, an imported file its own duration, and other parts the source video's duration.
        const double limit = old->isBlack  ? BaseTimeline::maximumDuration
                             : old->source ? old->source->duration
                                           : before.sourceDuration;
        // For the same part of 2..8 in a file lasting 12, dragging the end to 1 gives 2.04 and
        // dragging it to 15 gives 12.
        out = std::min(std::max(sourceEnd, old->sourceStart + gap), limit);
    }
    const std::optional<BaseTimelineEdit> edit = before.trimming(id, in, out, gap);
    // A refused step returns early, so the last accepted one stays in the editor and on screen.
    if (!edit)
        return;
    applyBaseTimelineEdit(*edit, *gestureBaseline);

    const std::optional<BaseTimelineSlice> trimmed = sliceOf(edit->after, id);
    if (!trimmed)
        return;
    // The end edge marks the moment after the last frame, so the preview aims half a frame
    // earlier, inside that frame. With a frame of 0.04 and an end at 10 it shows 9.98, never
    // earlier than the part's start.
    const double half = gap / 2;
    const double shown = previewStart ? trimmed->displayStart
                                      : std::max(trimmed->displayEnd - half, trimmed->displayStart);
    const double sourceTime = previewStart ? in : std::max(out - half, in);
    // Turns the source time of the shown frame into its place in the track before the gesture. For
    // a part shown from 5 with source start 2, source time 3 was at 3 + 5 - 2 = 6.
    const double oldDisplay = sourceTime + old->displayStart - old->sourceStart;
    // Material revealed beyond the old edge had no place in the old track and can fall outside it:
    // with display start 0 and source start 2, source time 0 gives -2, which is raised to 0.
    model().transport().showHeldFrame(shown, std::clamp(oldDisplay, 0.0, before.duration()));
}

void BaseTrackEditing::endBaseTimelineAdjustment() {
    // Without this check, each general end of adjustments would rebuild the preview although no
    // trim was open.
    if (!isAdjustingBaseTimeline())
        return;
    // Dropping the baseline closes the gesture. The steps are already in the editor, so just the
    // preview is left to rebuild, once for the whole drag.
    gestureBaseline.reset();
    rebuildPreview();
}

// ---------------------------------------------------------------------------------------------
// Removal by selection kind

bool BaseTrackEditing::removeSelectedTimelineItem() {
    EditorViewModel& editor = model();
    const std::optional<TimelineSelection>& selection = editor.timelineSelection.get();
    if (editor.isBusy() || !selection)
        return false;
    // The main track is handled here and not through the table. The key counts as used even when
    // removeSelectedBaseSpan finds nothing to remove.
    if (selection->kind == Kind::base) {
        removeSelectedBaseSpan();
        return true;
    }
    // The primary mix can be selected like an audio clip, but it is not passed on to the audio
    // handler.
    if (selection->kind == Kind::audio && selection->id == VideoAudioClip::primaryMixID())
        return false;
    const auto removal = removals.find(selection->kind);
    // A kind with no registered handler gives false, as does a handler that removed nothing.
    return removal != removals.end() && removal->second(selection->id);
}

// ---------------------------------------------------------------------------------------------
// Duration and media

void BaseTrackEditing::extendOutToMediaEnd() {
    // Records no edit and does not mark the document dirty.
    model().storeOutPoint(model().duration());
    model().refreshBaseTimelineArtifacts();
}

void BaseTrackEditing::reconcileMediaDuration() {
    EditorViewModel& editor = model();
    // Finds the furthest end among the selection's records, whatever feature they belong to.
    double contentEnd = 0;
    for (const FeatureTableEntry* entry : FeatureTable::all())
        contentEnd = std::max(contentEnd, entry->extentOfTrack(editor.selectionRecords.get()));
    // Content that outlasts the track gets black under it: with a track of 10 and content to 13,
    // the track is extended to 13. If the extension fails, the track stays as it is.
    if (contentEnd > editor.duration() && editor.baseTimeline->has_value())
        if (auto extended = editor.baseTimeline.get()->extendingWithBlack(contentEnd))
            editor.storeBaseTimeline(std::move(extended));
    editor.refreshBaseTimelineArtifacts();
    // OUT is limited first because IN depends on it. With a duration of 10, OUT at 12 becomes 10,
    // and IN at 11 then becomes one frame less than 10.
    editor.storeOutPoint(std::min(editor.outPoint.get(), editor.duration()));
    editor.storeInPoint(std::min(editor.inPoint.get(), std::max(0.0, editor.outPoint - frame())));
    if (editor.currentTime > editor.duration())
        editor.transport().scrub(editor.duration());
}

// ---------------------------------------------------------------------------------------------
// Fragments become the montage

bool BaseTrackEditing::canReplaceBaseWithFragments() const {
    return !model().isBusy() && model().baseTimeline->has_value() && !model().segments->empty();
}

void BaseTrackEditing::replaceBaseWithFragments() {
    EditorViewModel& editor = model();
    if (!canReplaceBaseWithFragments())
        return;
    // The track and the fragments are copied, because the editor's own are replaced below while
    // the old ones are still being read.
    const BaseTimeline current = *editor.baseTimeline.get();
    const std::vector<ClipSegment> fragments = editor.segments->vector();
    const std::optional<BaseTimeline> extended = current.extendingWithBlack(editor.duration());
    // The ranges follow the order of the fragment list, not their time order, and that is the
    // order in which they will play.
    std::vector<BaseTimelineRange> ranges;
    for (const ClipSegment& fragment : fragments)
        ranges.push_back({fragment.start, fragment.end});
    const std::optional<BaseTimelineEdit> edit =
        extended ? extended->replacing(ranges) : std::nullopt;
    const QString failed = QStringLiteral("Не удалось заменить таймлайн");
    // This and the two refusals below come before recordEdit, so a refused replacement leaves the
    // document untouched.
    if (!edit) {
        editor.presentAlert(UserAlert(
            failed, QStringLiteral("Основная дорожка не может вместить фрагменты: получилось бы "
                                   "больше 4096 частей.")));
        return;
    }
    const ClipSegment& first = fragments.front();
    // Comparing each fragment with the first is enough to show that the flag is equal in the whole
    // list.
    const auto differs = [&](bool ClipSegment::*flag) {
        return std::any_of(fragments.begin(), fragments.end(), [&](const ClipSegment& fragment) {
            return fragment.*flag != first.*flag;
        });
    };
    // The resulting track has a single audio-only flag and a single mute flag, both taken from the
    // first fragment at the end, so fragments that disagree cannot be joined.
    if (differs(&ClipSegment::audioOnly)) {
        editor.presentAlert(UserAlert(
            failed, MorvaneError(MorvaneError::Case::mixedJoinedMedia).errorDescription()));
        return;
    }
    if (differs(&ClipSegment::originalAudioMuted)) {
        editor.presentAlert(UserAlert(
            QStringLiteral("У фрагментов разный звук основного видео"),
            QStringLiteral("Для замены основы установите одинаковое состояние «Звук основного "
                           "видео» у всех фрагментов. Экспорт одним роликом сохраняет "
                           "индивидуальные настройки звука.")));
        return;
    }

    editor.recordEdit();
    {
        const EditorViewModel::RestoringGuard restoring(editor);
        const std::vector<BaseTimelineSlice> newSlices = edit->after.slices();
        std::vector<ClipSegment> pieces;
        // Position in the new track where the next slice lands, running on across fragments.
        // Fragments 5..8 and 0..2 land at 0..3 and 3..5.
        double sum = 0;
        for (ClipSegment fragment : fragments) {
            fragment.videoTexts = tracking.preservingValidatedTextTracking(
                fragment.videoTexts, fragment.verticalReframe, fragment.autoZooms, current);
            fragment.blurRegions = tracking.preservingValidatedBlurTracking(
                fragment.blurRegions, fragment.verticalReframe, current);
            // A fragment that crosses a cut gets one map for each slice it touches, so each
            // stretch is tied to its own old and new part.
            std::vector<BaseTimelineTimeMap> maps;
            for (const BaseTimelineSlice& slice :
                 extended->intersections(fragment.start, fragment.end)) {
                const auto landing = std::find_if(
                    newSlices.begin(), newSlices.end(), [&](const BaseTimelineSlice& candidate) {
                        // `sum` is built by repeated addition, so the start of the new slice is
                        // matched with a small tolerance. If none starts there, the map gets a
                        // fresh id.
                        return std::abs(candidate.displayStart - sum) < 1e-6;
                    });
                const QUuid newSpan =
                    landing != newSlices.end() ? landing->spanID : QUuid::createUuid();
                const double length = slice.displayEnd - slice.displayStart;
                maps.push_back({slice.spanID, newSpan, slice.displayStart, slice.displayEnd, sum,
                                sum + length});
                sum += length;
            }
            // Each fragment gets an edit with just its own maps. Two fragments may use the same
            // stretch of the old track, and one shared edit would send that stretch to both
            // places.
            const BaseTimelineEdit fragmentEdit(*extended, edit->after, std::move(maps));
            for (ClipSegment& piece : BaseTimelineRetiming::clip(fragment, fragmentEdit)) {
                if (!piece.verticalReframe && fragment.verticalReframe)
                    piece.verticalReframe =
                        placeholderPlan(*fragment.verticalReframe, piece.start, piece.end);
                pieces.push_back(std::move(piece));
            }
        }
        const std::optional<MediaInfo>& info = editor.mediaInfo.get();
        // Without media info both sizes are 0, and the merge and the canvas step receive them as
        // such.
        const std::int64_t sourceWidth = info ? info->width : 0;
        const std::int64_t sourceHeight = info ? info->height : 0;
        const double newDuration = edit->after.duration();
        // The pieces' plans become one plan for the whole new track. This comes before the canvas
        // step, which takes its target size from the result, or the source size when there is no
        // plan.
        const std::optional<VerticalReframe> plan =
            BaseTimelinePlanMerge::merge(pieces, sourceWidth, sourceHeight, newDuration);
        const std::int64_t width = plan ? plan->outputWidth : sourceWidth;
        const std::int64_t height = plan ? plan->outputHeight() : sourceHeight;
        pieces = BaseTimelineRetiming::uniqueAudioReferenceOccurrences(
            BaseTimelineCanvas::normalize(pieces, width, height, sourceWidth, sourceHeight));

        editor.storeBaseTimeline(edit->after);
        // The fragments have become the track itself, so the list is emptied and the fragment
        // selection cleared with it.
        editor.storeSegments(CowVector<ClipSegment>{});
        editor.storeSelectedSegmentID(std::nullopt);
        editor.detachFromNewFragment();
        storeJoinedRecords(editor, pieces);
        // Takes no arguments and works on stored lists, so it has to follow storeJoinedRecords.
        tracking.deduplicateTimelineEffects();
        editor.storeSelectionValue(FeatureTable::entry<VerticalReframe>(), plan);
        editor.storeSelectionValue(
            FeatureTable::entry<SubtitleTrack>(),
            BaseTimelineRetiming::mergedSubtitles(subtitlesOf(pieces), 0, newDuration));
        editor.storeSelectionAudioOnly(first.audioOnly);
        editor.storeSelectionOriginalAudioMuted(first.originalAudioMuted);
        // Ducking is one value for the selection and not a list, so storeJoinedRecords does not
        // carry it; the pieces' values are merged here along with their spans.
        std::vector<VideoAudioDuckingTimeline::Fragment> ducking;
        for (const ClipSegment& piece : pieces)
            ducking.push_back({piece.start, piece.end, piece.primaryAudioDucking});
        editor.storeSelectionValue(FeatureTable::entry<VideoAudioDucking>(),
                                   VideoAudioDuckingTimeline::merged(ducking));
        // Old positions mean nothing in the rebuilt track, so the range covers all of it.
        editor.storeInPoint(0);
        editor.storeOutPoint(editor.duration());
        // The old part ids may be gone, so the first new part is selected, or none if the track is
        // empty.
        const std::optional<QUuid> firstSpan =
            edit->after.spans.empty() ? std::nullopt : std::optional(edit->after.spans.front().id);
        editor.setSelectedTimelineID(firstSpan, Kind::base);
        editor.showInspectorSection(InspectorSection::range);
        tracking.restampRetimedTextTracking();
    }
    editor.refreshBaseTimelineArtifacts();
    editor.markDirty();
    // The playhead is not mapped, since one old moment may now appear several times or not at all;
    // it returns to the start.
    editor.transport().scrub(0);
    rebuildPreview();
}

// ---------------------------------------------------------------------------------------------
// EditorComponent

void BaseTrackEditing::clearDocument() {
    // A snapshot left over from the closed document would let a later trim step write that
    // document's state into the next one.
    gestureBaseline.reset();
}

// Each entry states the rule that should hold, so a text in the list means that this rule is
// broken; an empty list means the checks passed.
QStringList BaseTrackEditing::checkInvariants() const {
    QStringList broken;
    const EditorViewModel& editor = model();
    const std::optional<BaseTimeline>& timeline = editor.baseTimeline.get();
    if (const auto span = editor.selectedTimelineID(Kind::base);
        span && (!timeline || !sliceOf(*timeline, *span)))
        broken.append(QStringLiteral("the selected part is in the main track"));
    if (timeline && !timeline->isValid())
        broken.append(QStringLiteral("the main track is valid"));
    // OUT is checked only while a source file is open.
    if (editor.sourceURL->has_value() && editor.outPoint > editor.duration())
        broken.append(QStringLiteral("OUT within the duration"));
    return broken;
}

} // namespace morvane
