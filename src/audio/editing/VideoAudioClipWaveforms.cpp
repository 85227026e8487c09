/*
 * Keeps the waveforms of the wanted files in step with the published materials and loads zoomed
 * details on request. Publications and new viewers both lead to startWanted, which launches an
 * analysis for each key that lacks one; run then stores the result or reports the failure. Each
 * job is recorded under a fresh id, and a finished coroutine must find that id still in its map
 * before it may publish. This is how replaced, dropped and reset work is ignored even if it
 * completes after its cancellation.
 */
#include "audio/editing/VideoAudioClipWaveforms.h"

#include "audio/editing/VideoAudioEditing.h"
#include "editor/EditorViewModel.h"
#include "platform/CancelledError.h"
#include "platform/ErrorDescription.h"
#include "platform/JobRegistry.h"
#include "waveform/VideoAudioWaveformService.h"

#include <QPointer>

namespace morvane {

VideoAudioClipWaveforms::VideoAudioClipWaveforms(EditorContext& editorContext,
                                                 VideoAudioEditing& owner)
    : analyze(VideoAudioWaveformService::analyze), context(editorContext), audio(owner) {}

void VideoAudioClipWaveforms::prepareVideoAudioWaveforms(
    const VideoAudioRealtimeMaterials& materials) {
    // Clips that share a prepared file share its analysis: the first source met stands for all.
    wanted.clear();
    for (const auto& [id, source] : materials.sources)
        wanted.emplace(source.cacheKey, source);
    std::map<QString, VideoAudioWaveform> kept;
    for (const auto& [key, waveform] : audio.videoAudioWaveforms.get())
        if (wanted.contains(key))
            kept.emplace(key, waveform);
    // The kept map is a subset of the stored one, so equal sizes mean that nothing was dropped and
    // no store is needed.
    if (kept.size() != audio.videoAudioWaveforms->size())
        audio.storeVideoAudioWaveforms(std::move(kept));
    for (auto running = jobs.begin(); running != jobs.end();) {
        if (wanted.contains(running->first)) {
            ++running;
            continue;
        }
        // With its entry erased as well, a late result of this job no longer matches anything, and
        // the key can be started anew if it is wanted again.
        context.jobs.cancel(jobSlotPrefix + running->first);
        running = jobs.erase(running);
    }
    startWanted();
}

std::shared_ptr<void> VideoAudioClipWaveforms::showWaveforms() {
    ++viewers;
    startWanted();
    // A shared pointer built from null with a deleter still runs that deleter when its last copy
    // goes. Copies of one hold therefore count as one viewer, and the hold itself compares equal
    // to null. Releasing it leaves running analyses alone and only stops new ones from starting.
    return std::shared_ptr<void>(nullptr, [this, alive = std::weak_ptr<bool>(alive)](void*) {
        if (alive.lock())
            --viewers;
    });
}

void VideoAudioClipWaveforms::startWanted() {
    if (viewers == 0)
        return;
    const QUuid load = context.document.loadIdentifier();
    for (const auto& [key, source] : wanted) {
        // Skipping keys that are stored or running makes this method repeatable, so each
        // publication and each new hold may call it freely.
        if (audio.videoAudioWaveforms->contains(key) || jobs.contains(key))
            continue;
        const QUuid job = QUuid::createUuid();
        // The id is recorded before the job starts, so the coroutine finds its own entry however
        // soon it finishes.
        jobs[key] = job;
        context.jobs.start(jobSlotPrefix + key, [this, key, source, load, job,
                                                 current = generation](CancellationTokenPtr token) {
            return run(key, source, current, load, job, std::move(token));
        });
    }
}

QCoro::Task<void> VideoAudioClipWaveforms::run(QString key, VideoAudioPCMSource source,
                                               QUuid started, QUuid load, QUuid job,
                                               CancellationTokenPtr token) {
    // A cancelled analysis wakes after the model may be gone: it touches nothing then.
    const QPointer<EditorViewModel> self(&context.document);
    std::optional<VideoAudioWaveform> waveform;
    std::optional<QString> failure;
    try {
        // The task is held in a named local before it is awaited; the source is moved into it, so
        // only the key identifies the file from here on.
        QCoro::Task<VideoAudioWaveform> analyzing = analyze(std::move(source), token);
        waveform = co_await std::move(analyzing);
        token->checkCancellation();
    } catch (const CancelledError&) {
    } catch (const std::exception& error) {
        failure = describeError(error);
    }
    // This must come before any member is read, because the object may be gone after the wait. A
    // cancelled job leaves the map alone: whoever cancelled it has already erased or replaced its
    // entry.
    if (!self || token->isCancelled())
        co_return;
    const auto found = jobs.find(key);
    if (generation != started || context.document.loadIdentifier() != load || found == jobs.end() ||
        found->second != job)
        co_return;
    // The entry goes on failure too; otherwise startWanted would take the key for running and
    // never retry it.
    jobs.erase(found);
    if (waveform) {
        // The map is read only now, after the wait, so waveforms stored by other jobs in the
        // meantime are kept.
        std::map<QString, VideoAudioWaveform> waveforms = audio.videoAudioWaveforms;
        waveforms[key] = std::move(*waveform);
        audio.storeVideoAudioWaveforms(std::move(waveforms));
    } else if (failure) {
        audio.showVideoAudioNotice(QStringLiteral("Не удалось построить аудиоволну: ") + *failure);
    }
}

void VideoAudioClipWaveforms::requestDetail(const QUuid& clip, std::optional<DetailQuery> query,
                                            QPointer<QObject> receiver, DetailReceiver receive) {
    const QString slot = detailSlotPrefix + clip.toString(QUuid::WithoutBraces);
    if (!query) {
        detailJobs.erase(clip);
        context.jobs.cancel(slot);
        return;
    }
    const QUuid job = QUuid::createUuid();
    // Overwriting the id makes an earlier load of this clip stale at once, whether or not it has
    // noticed its cancellation.
    detailJobs[clip] = job;
    context.jobs.start(slot, [this, clip, query = std::move(*query), job, receiver,
                              receive = std::move(receive)](CancellationTokenPtr token) {
        return runDetail(clip, query, job, receiver, receive, std::move(token));
    });
}

QCoro::Task<void> VideoAudioClipWaveforms::runDetail(QUuid clip, DetailQuery query, QUuid job,
                                                     QPointer<QObject> receiver,
                                                     DetailReceiver receive,
                                                     CancellationTokenPtr token) {
    const QPointer<EditorViewModel> self(&context.document);
    std::optional<TimelineWaveformDetail> detail;
    try {
        // Without a loader the detail stays empty and the receiver is still called with none, just
        // as after a failed load.
        if (loadDetail) {
            QCoro::Task<TimelineWaveformDetail> loading = loadDetail(
                query.source, query.retainedStart, query.retainedEnd, query.window, token);
            detail = co_await std::move(loading);
        }
        token->checkCancellation();
    } catch (const CancelledError&) {
        co_return;
    } catch (const std::exception&) {
        // A failed detail leaves the overview on screen; nothing is reported.
    }
    if (!self || token->isCancelled())
        co_return;
    const auto found = detailJobs.find(clip);
    if (found == detailJobs.end() || found->second != job)
        co_return;
    // The entry is erased before the receiver runs, so a new request made from inside it is not
    // wiped out afterwards.
    detailJobs.erase(found);
    if (receiver)
        receive(std::move(detail));
}

void VideoAudioClipWaveforms::reset() {
    // The new generation makes analyses already under way fail their check in run. The viewer
    // count is left as it is, so with a hold alive the next publication starts analyses straight
    // away.
    generation = QUuid::createUuid();
    wanted.clear();
    for (const auto& [key, job] : jobs)
        context.jobs.cancel(jobSlotPrefix + key);
    jobs.clear();
    for (const auto& [clip, job] : detailJobs)
        context.jobs.cancel(detailSlotPrefix + clip.toString(QUuid::WithoutBraces));
    detailJobs.clear();
    if (!audio.videoAudioWaveforms->empty())
        audio.storeVideoAudioWaveforms({});
}

} // namespace morvane
