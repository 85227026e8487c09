/*
 * Takes a file the user picks through a background probe to an insert session, and turns the
 * sheet's choice into one edit of the main track. The commands meet in importBaseMedia, which
 * copies the document's source and timeline and starts run. After the probe, run opens a session
 * only if both copies still equal the editor's state, and commitBaseMedia compares them again
 * before it writes. The `job` id ties a probe to the latest request, so a late result of an older
 * one is dropped.
 */
#include "timeline/editing/BaseMediaImportEditing.h"

#include "core/UserAlert.h"
#include "editor/EditorActivity.h"
#include "editor/EditorCommandRegistry.h"
#include "editor/EditorDialogs.h"
#include "editor/EditorTransport.h"
#include "editor/EditorViewModel.h"
#include "platform/CancelledError.h"
#include "platform/ErrorDescription.h"
#include "platform/JobRegistry.h"
#include "platform/WorkerTask.h"
#include "timeline/editing/BaseTrackEditing.h"

#include <QPointer>

namespace morvane {

BaseMediaImportEditing::BaseMediaImportEditing(EditorContext& editorContext)
    : baseMediaImportSession(&editorContext.notifications, Topic::jobs),
      isImportingBaseMedia(&editorContext.notifications, Topic::jobs, false),
      context(editorContext) {
    // Both predicates read the published values when asked, so opening a session or ending a probe
    // needs no further registration.
    context.activity.add(EditorActivity::Kind::modal, QStringLiteral("baseMediaImportSession"),
                         [this] { return baseMediaImportSession->has_value(); });
    context.activity.add(EditorActivity::Kind::job, QStringLiteral("isImportingBaseMedia"),
                         [this] { return isImportingBaseMedia.get(); });
    context.commands.insertions[EditorInsertionAction::baseInsert] = [this](double time) {
        importBaseMedia(time, std::nullopt);
    };
    // The time handed in is ignored; the range comes from the IN and OUT points.
    context.commands.insertions[EditorInsertionAction::baseReplace] = [this](double) {
        replaceSelectedBaseRange();
    };
}

void BaseMediaImportEditing::importBaseMedia(double at,
                                             std::optional<BaseTimelineRange> replacing) {
    EditorViewModel& editor = model();
    // Copied before the panel opens, so a change made while the user is choosing also fails the
    // comparison in run.
    const std::optional<QString> source = editor.sourceURL.get();
    const std::optional<BaseTimeline> timeline = editor.baseTimeline.get();
    if (editor.isBusy() || !source || !timeline)
        return;
    const std::optional<QString> url =
        editor.dialogs.choosePanelFile({replacing ? QStringLiteral("Заменить видеоряд")
                                                  : QStringLiteral("Вставить на основную дорожку"),
                                        QString(), mediaFilters});
    if (!url)
        return;
    // The new id goes in before the job starts and outdates any earlier probe. A dismissed panel
    // has returned by now and leaves id and flag untouched.
    job = QUuid::createUuid();
    isImportingBaseMedia = true;
    editor.transport().pauseTransport(false);
    const Import import{job, *url, *source, *timeline, at, replacing};
    context.jobs.start(jobSlot, [this, import](CancellationTokenPtr token) {
        return run(import, std::move(token));
    });
}

QCoro::Task<void> BaseMediaImportEditing::run(Import import, CancellationTokenPtr token) {
    // Becomes null if the editor is destroyed during the probe. The check after the probe tests it
    // first, so that `job` and model() are not touched once the editor is gone.
    const QPointer<EditorViewModel> self(&model());
    std::optional<VideoMediaComposition::SourceInfo> info;
    std::optional<QString> failure;
    try {
        // The worker gets its own copy of the path and reads nothing from the editor.
        const QString url = import.url;
        QCoro::Task<VideoMediaComposition::SourceInfo> probing =
            runOnWorker([url] { return VideoMediaComposition::inspect(url); });
        info = co_await std::move(probing);
        token->checkCancellation();
    } catch (const CancelledError&) {
    } catch (const std::exception& error) {
        if (!token->isCancelled())
            failure = describeError(error);
    }
    // A cancelled probe, one of an older import or one whose editor is gone writes nothing.
    if (!self || token->isCancelled() || job != import.job)
        co_return;
    EditorViewModel& editor = model();
    if (failure) {
        editor.presentAlert(UserAlert(failureTitle, *failure));
    } else if (info && editor.sourceURL.get() == import.documentSource &&
               editor.baseTimeline.get() == import.timeline) {
        baseMediaImportSession = BaseMediaImportSession(
            import.url, *info, import.timeline, import.documentSource, import.at, import.replacing);
    }
    // Also reached after a failure, or when the document changed and the result was dropped. The
    // early exit above skips it: clearDocument has already lowered the flag, and after a newer
    // import the flag belongs to that probe.
    isImportingBaseMedia = false;
}

void BaseMediaImportEditing::replaceSelectedBaseMedia() {
    const EditorViewModel& editor = model();
    const std::optional<BaseTimeline>& timeline = editor.baseTimeline.get();
    const std::optional<QUuid> selected = editor.selectedTimelineID(TimelineSelection::Kind::base);
    if (!timeline || !selected)
        return;
    for (const BaseTimelineSlice& slice : timeline->slices())
        if (slice.spanID == *selected) {
            // A slice shown from 10 to 14 gives an insertion time of 10 and a replaced range of
            // 10–14.
            importBaseMedia(slice.displayStart,
                            BaseTimelineRange{slice.displayStart, slice.displayEnd});
            return;
        }
}

void BaseMediaImportEditing::replaceSelectedBaseRange() {
    const double in = model().inPoint;
    const double out = model().outPoint;
    if (in < out)
        importBaseMedia(in, BaseTimelineRange{in, out});
}

// An editor without a source or timeline matches no session, because an empty optional equals no
// value.
bool BaseMediaImportEditing::isCurrent(const BaseMediaImportSession& session) const {
    const EditorViewModel& editor = model();
    return editor.sourceURL.get() == session.documentSource() &&
           editor.baseTimeline.get() == session.timeline();
}

void BaseMediaImportEditing::commitBaseMedia(const BaseMediaImportSession& session,
                                             double sourceStart, double length) {
    EditorViewModel& editor = model();
    context.activity.endAdjustments();
    // An open session itself keeps the editor busy, so the sheet has to clear it before calling
    // this; otherwise the commit ends here without an alert.
    if (editor.isBusy())
        return;
    // The sheet has closed by now: a choice that cannot be applied must say so, or the user
    // would take the silence for a done insertion.
    if (!isCurrent(session)) {
        editor.presentAlert(UserAlert(failureTitle, changedMessage));
        return;
    }
    const BaseTimelineSource source = session.source();
    const std::optional<BaseTimelineRange>& range = session.replacement();
    // The edit is computed on the session's timeline, just found equal to the editor's. An
    // insertion with start 3 and length 5 takes 3–8 of the medium; a replacement passes only the
    // start, as the range fixes the length.
    const std::optional<BaseTimelineEdit> edit =
        range ? session.timeline().replacing(range->start, range->end, source, sourceStart)
              : session.timeline().inserting(source, sourceStart, sourceStart + length,
                                             session.insertionTime());
    if (!edit) {
        editor.presentAlert(UserAlert(failureTitle, refusedMessage));
        return;
    }
    // Taken only once an edit exists, so a refused choice records no undo step, and before the
    // timeline is written, so it holds the state to return to.
    const EditState baseline = editor.editState();
    editor.recordEdit();
    if (!range) {
        editor.baseTrack().applyBaseTimelineEdit(*edit, baseline);
    } else {
        // A replacement moves nothing on the display axis, so the new timeline is stored directly
        // instead of going through applyBaseTimelineEdit with the baseline.
        editor.storeBaseTimeline(edit->after);
        editor.baseTrack().selectMixedAudioOfSilentSource();
        editor.refreshBaseTimelineArtifacts();
        editor.markDirty();
    }
    // The new part is found by its place in the edited timeline; if nothing maps there, the
    // selection is cleared.
    const std::optional<BaseTimelineLocation> added = edit->after.mapping(session.insertionTime());
    editor.setSelectedTimelineID(added ? std::optional(added->slice.spanID) : std::nullopt,
                                 TimelineSelection::Kind::base);
    editor.transport().prepareVideoAudioPreview();
}

void BaseMediaImportEditing::dismissBaseMediaImport() {
    baseMediaImportSession = std::nullopt;
}

void BaseMediaImportEditing::clearDocument() {
    // With a new id and a cancelled token, a probe still under way fails the check in run and
    // cannot undo the resets below.
    job = QUuid::createUuid();
    context.jobs.cancel(jobSlot);
    baseMediaImportSession = std::nullopt;
    isImportingBaseMedia = false;
}

QStringList BaseMediaImportEditing::checkInvariants() const {
    // importBaseMedia refuses to start while a session keeps the editor busy, and run lowers the
    // flag right after opening one.
    if (baseMediaImportSession->has_value() && isImportingBaseMedia)
        return {QStringLiteral("a sheet is open while a file is probed")};
    return {};
}

} // namespace morvane
