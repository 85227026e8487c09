/*
 * Keeps one flattened movie of the edited track for frame analyses and decides whether it still
 * fits. A request captures a proof of the inputs, compares it with the stored state and, on a
 * mismatch, starts a coroutine on a snapshot of what it needs. When the coroutine resumes, it
 * checks that the editor is alive, the token uncancelled and its job id current, and then compares
 * track and inputs again before storing. Starting and cancelling both replace the job id, which
 * turns an older run's result away.
 */
#include "timeline/editing/TimelineAnalysisEditing.h"

#include "core/UserAlert.h"
#include "editor/EditorActivity.h"
#include "editor/EditorTransport.h"
#include "editor/EditorViewModel.h"
#include "platform/CancelledError.h"
#include "platform/ErrorDescription.h"
#include "platform/JobRegistry.h"
#include "render/BaseTimelineService.h"

#include <QFileInfo>
#include <QPointer>

namespace morvane {

TimelineAnalysisEditing::TimelineAnalysisEditing(EditorContext& editorContext)
    : isPreparingTimelineAnalysis(&editorContext.notifications, Topic::jobs, false),
      context(editorContext) {
    context.activity.add(EditorActivity::Kind::job, QStringLiteral("isPreparingTimelineAnalysis"),
                         [this] { return isPreparingTimelineAnalysis.get(); });
    model().sourceIdentityRefreshed.add([this] { invalidateChangedTimelineAnalysisSources(); });
}

// Equal media is not enough: the proof must match the inputs as they are now, and a copy deleted
// from disk counts as missing, so it is written again.
bool TimelineAnalysisEditing::isValidFor(const BaseTimeline& timeline,
                                         const BaseTimelineAnalysisProof& captured) const {
    return plan && timeline.hasSameMedia(plan) && proof == captured && url &&
           QFileInfo::exists(*url);
}

void TimelineAnalysisEditing::clearCopy() {
    url.reset();
    plan.reset();
    proof.reset();
}

bool TimelineAnalysisEditing::prepareTimelineAnalysisThen(std::function<void()> then) {
    EditorViewModel& editor = model();
    if (editor.isBusy())
        return false;
    const std::optional<BaseTimeline> timeline = editor.baseTimeline.get();
    if (!timeline || timeline->isIdentity())
        return false;
    const std::optional<QString> source = editor.transport().basePlayerVideoURL();
    if (!source)
        return false;
    BaseTimelineAnalysisProof captured;
    try {
        captured = BaseTimelineAnalysisProof::capture(*source, *timeline);
    } catch (const std::exception& error) {
        // Inputs that cannot be identified cannot vouch for the old copy either, so it is dropped.
        // No job runs here and `then` is never called.
        clearCopy();
        alert(describeError(error));
        return true;
    }
    if (isValidFor(*timeline, captured))
        return false;

    clearCopy();
    // The old job is cancelled and its id replaced before the flag is raised, so the closing check
    // of that run no longer matches and cannot lower the flag under the new one.
    context.jobs.cancel(jobSlot);
    job = QUuid::createUuid();
    isPreparingTimelineAnalysis = true;
    editor.transport().pauseTransport(false);
    editor.reportOperation(preparingText);
    editor.reportProgress(0);
    Preparation preparation{job,
                            *source,
                            *timeline,
                            std::move(captured),
                            editor.tools.get(),
                            editor.videoAudioCacheDirectory(),
                            std::move(then)};
    // run() takes the preparation by value, so the coroutine owns its data after this call has
    // returned.
    context.jobs.start(jobSlot, [this, preparation](CancellationTokenPtr token) {
        return run(preparation, std::move(token));
    });
    return true;
}

QCoro::Task<void> TimelineAnalysisEditing::run(Preparation preparation,
                                               CancellationTokenPtr token) {
    // Taken before the first suspension: the component is part of the editor, so after the wait no
    // member may be touched until this pointer has been checked.
    const QPointer<EditorViewModel> self(&model());
    std::optional<QString> copy;
    std::optional<QString> failure;
    try {
        QCoro::Task<QString> making =
            BaseTimelineService::analysisSource(preparation.source, preparation.timeline,
                                                preparation.tools, preparation.directory, token);
        copy = co_await std::move(making);
        token->checkCancellation();
    } catch (const CancelledError&) {
    } catch (const std::exception& error) {
        // An error that surfaces after cancellation leaves `failure` empty, so stopping a job
        // never raises an alert.
        if (!token->isCancelled())
            failure = describeError(error);
    }
    // A cancelled or superseded preparation, or one whose editor is gone, writes nothing.
    if (!self)
        co_return;
    if (!token->isCancelled() && job == preparation.job) {
        if (failure)
            alert(*failure);
        else if (copy && store(preparation, *copy))
            preparation.then();
    }
    // Lowers the flag after a failure or a dropped copy. If `then` has started another
    // preparation, the id differs and the flag stays up for it.
    if (job == preparation.job)
        isPreparingTimelineAnalysis = false;
}

bool TimelineAnalysisEditing::store(const Preparation& preparation, const QString& copy) {
    EditorViewModel& editor = model();
    // Another file loaded, or the track's media changed meanwhile: dropped without a word.
    if (editor.transport().basePlayerVideoURL() != preparation.source)
        return false;
    const std::optional<BaseTimeline> timeline = editor.baseTimeline.get();
    if (!timeline || !timeline->hasSameMedia(preparation.timeline))
        return false;
    try {
        // The inputs may have changed while the copy was being written, so they are proved again.
        // A mismatch is thrown to share the alert of a failed capture.
        if (BaseTimelineAnalysisProof::capture(preparation.source, *timeline) != preparation.proof)
            throw BaseTimelineAnalysisProof::Failure();
    } catch (const std::exception& error) {
        alert(describeError(error));
        return false;
    }
    url = copy;
    // The track as it is now, not the snapshot: the two need only share their media, and
    // spanRenamed() later looks for an exact match with the plan.
    plan = timeline;
    proof = preparation.proof;
    // Must be lowered before run() calls `then`: the repeated command would otherwise find the
    // editor busy.
    isPreparingTimelineAnalysis = false;
    return true;
}

void TimelineAnalysisEditing::alert(const QString& message) {
    model().presentAlert(UserAlert(failureTitle, message));
}

void TimelineAnalysisEditing::cancelTimelineAnalysis() {
    // With a new id, a run that still finishes neither stores nor alerts. It skips its closing
    // step too, so the flag has to be lowered here.
    job = QUuid::createUuid();
    context.jobs.cancel(jobSlot);
    isPreparingTimelineAnalysis = false;
}

void TimelineAnalysisEditing::invalidateChangedTimelineAnalysisSources() {
    if (!proof)
        return;
    const EditorViewModel& editor = model();
    const std::optional<QString>& source = editor.transport().basePlayerVideoURL();
    const std::optional<BaseTimeline>& timeline = editor.baseTimeline.get();
    // The comparisons in memory come first, so a proof is captured only for a track that still
    // matches the plan.
    bool keeps = source && timeline && plan && timeline->hasSameMedia(plan);
    if (keeps) {
        try {
            keeps = BaseTimelineAnalysisProof::capture(*source, *timeline) == proof;
        } catch (const std::exception&) {
            // Inputs that can no longer be identified count as changed; unlike in
            // prepareTimelineAnalysisThen(), no alert appears.
            keeps = false;
        }
    }
    if (!keeps)
        clearCopy();
}

void TimelineAnalysisEditing::spanRenamed(const BaseTimeline& before, const BaseTimeline& after) {
    // The whole plan must equal `before`; a plan that differs in anything else is left alone, and
    // an empty one never matches.
    if (plan == before)
        plan = after;
}

std::optional<QString> TimelineAnalysisEditing::trackingVideoURL() const {
    const EditorViewModel& editor = model();
    const std::optional<BaseTimeline>& timeline = editor.baseTimeline.get();
    if (!timeline || timeline->isIdentity())
        return editor.transport().basePlayerVideoURL();
    // Compares stored state only. The inputs and the file on disk are checked in
    // prepareTimelineAnalysisThen(), which is why commands call that first.
    if (proof && plan && timeline->hasSameMedia(plan))
        return url;
    return std::nullopt;
}

void TimelineAnalysisEditing::clearDocument() {
    cancelTimelineAnalysis();
    clearCopy();
}

QStringList TimelineAnalysisEditing::checkInvariants() const {
    // Two comparisons cover all three values: they hold only when all are set or all are empty.
    if (url.has_value() == plan.has_value() && plan.has_value() == proof.has_value())
        return {};
    return {QStringLiteral("the analysis copy, its plan and its proof are not set together")};
}

} // namespace morvane
