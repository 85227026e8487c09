/*
 * Keeps one ducking plot for the selected clip, computed from the live mixer's own data.
 * Notifications call refreshVideoAudioDuckingPlot, which compares what a plot would depend on now
 * with the last request and starts a job only when they differ. The job waits out the spacing,
 * asks the mixer for a source, plots it, and publishes only if the editor still shows what the job
 * began with. The plot and reading queries check mixer and clip again, so a leftover result is not
 * returned for another clip or range.
 */
#include "audio/editing/VideoAudioDuckingPlotEditing.h"

#include "audio/editing/VideoAudioEditing.h"
#include "audio/editing/VideoAudioPreviewPreparation.h"
#include "editor/EditorViewModel.h"
#include "platform/JobRegistry.h"
#include "playback/editing/PlaybackEditing.h"
#include "playback/editing/VideoAudioPreviewEditing.h"

#include <QPointer>

#include <qcoro/qcorotimer.h>

namespace morvane {

VideoAudioDuckingPlotEditing::VideoAudioDuckingPlotEditing(EditorContext& editorContext,
                                                           VideoAudioEditing& owner)
    : context(editorContext), audio(owner) {
    // Job notifications are included because the mixer's availability depends on preparation,
    // which can change with neither document nor selection edited.
    context.notifications.subscribe({Topic::document, Topic::selection, Topic::jobs}, &receiver,
                                    [this] { refreshVideoAudioDuckingPlot(); });
}

std::shared_ptr<VideoAudioLiveMixer> VideoAudioDuckingPlotEditing::answeringMixer() const {
    const EditorViewModel& editor = model();
    // A mixer prepared for another audio stream would answer for the wrong sound, so it counts as
    // no mixer: the refresh then clears the plot and the queries return none.
    if (editor.isPreparingVideoAudio ||
        editor.playback().videoAudioPreview().videoAudioPreparedStreamIndex() !=
            editor.selectedAudioStreamIndex.get())
        return nullptr;
    return audio.preview().liveMixer();
}

void VideoAudioDuckingPlotEditing::refreshVideoAudioDuckingPlot() {
    const EditorViewModel& editor = model();
    const std::optional<VideoAudioClip> clip = audio.selectedVideoAudioClip();
    const std::shared_ptr<VideoAudioLiveMixer> mixer = answeringMixer();
    if (editor.isLoadingVideo || !clip || !mixer) {
        resetVideoAudioDuckingPlot();
        return;
    }
    // The request holds the mixer's identity, the clip's ducking signal and the requested
    // revision. If all three are unchanged, the running or finished job still answers and a
    // repeated notification costs nothing.
    const Request request{mixer->visualizationIdentity(), VideoAudioDuckingSignal::from(*clip),
                          mixer->diagnostics().requestedRevision};
    if (state.request == request)
        return;
    // A plot of another mixer or another clip goes at once; the clip's own stays until its
    // replacement arrives.
    if (!state.visualSource || state.visualSource->sourceID != request.sourceID ||
        state.visualSource->clip.id != clip->id)
        resetVideoAudioDuckingPlot();
    const QUuid job = QUuid::createUuid();
    // The job and request are set after the possible reset above, which would otherwise replace
    // the one and clear the other.
    state.job = job;
    state.request = request;
    using namespace std::chrono;
    // The delay runs from the last actual start, so a burst of edits cannot start computations
    // closer together than the spacing. If the spacing were 100 ms and the last start 30 ms ago,
    // this job would wait 70 ms; once the spacing has passed it does not wait.
    const milliseconds delay =
        state.started
            ? std::max(milliseconds(0),
                       duration_cast<milliseconds>(*state.started + spacing - steady_clock::now()))
            : milliseconds(0);
    context.jobs.start(
        jobSlot, [this, job, delay, mixer, clip = *clip, request, load = editor.loadIdentifier(),
                  segment = editor.selectedSegmentID.get()](CancellationTokenPtr token) {
            return compute(job, delay, mixer, clip, request, load, segment, std::move(token));
        });
}

QCoro::Task<void> VideoAudioDuckingPlotEditing::compute(QUuid job, std::chrono::milliseconds delay,
                                                        std::shared_ptr<VideoAudioLiveMixer> mixer,
                                                        VideoAudioClip clip, Request request,
                                                        QUuid load, std::optional<QUuid> segment,
                                                        CancellationTokenPtr token) {
    // A cancelled computation wakes after the model may be gone: it touches nothing then.
    const QPointer<EditorViewModel> self(&model());
    bool published = false;
    try {
        if (delay.count() > 0)
            co_await QCoro::sleepFor(delay);
        token->checkCancellation();
        // A newer refresh or a reset during the sleep has replaced the id, and this job then
        // leaves before it records a start time.
        if (state.job != job)
            co_return;
        // Recorded after the sleep, so jobs replaced while still waiting do not push the next one
        // back.
        state.started = std::chrono::steady_clock::now();
        QCoro::Task<std::optional<VideoAudioDuckingVisualSource>> asking =
            mixer->visualizationSource(clip.id, token);
        const std::optional<VideoAudioDuckingVisualSource> source = co_await std::move(asking);
        token->checkCancellation();
        // The mixer may answer with a state older or newer than the one requested; plotting it
        // would show a curve that does not belong to this request.
        if (source && source->signal() == request.signal && source->revision == request.revision) {
            QCoro::Task<VideoAudioDuckingPlot> plotting = service.plot(*source, columns, token);
            VideoAudioDuckingPlot plot = co_await std::move(plotting);
            token->checkCancellation();
            const EditorViewModel& editor = model();
            const std::optional<VideoAudioClip> shown = audio.selectedVideoAudioClip();
            // Each wait above lets the user change the selection, the clip, the document or the
            // mixer, so everything the plot depends on is compared again just before publishing,
            // with no wait in between.
            if (state.job == job && editor.loadIdentifier() == load &&
                editor.selectedSegmentID.get() == segment &&
                audio.selectedVideoAudioID() == clip.id && answeringMixer() == mixer && shown &&
                VideoAudioDuckingSignal::from(*shown) == request.signal &&
                source->revision == mixer->diagnostics().requestedRevision) {
                // The source is kept along with the plot so that readings at a given time come
                // from the same data as the curve on screen.
                state.visualSource = source;
                audio.storeVideoAudioDuckingPlots({{clip.id, std::move(plot)}});
                published = true;
            }
        }
    } catch (const std::exception&) {
        // No plot: the card keeps what it shows until the next refresh asks again.
    }
    // Forgetting the request lets the next refresh ask again; left in place, it would equal the
    // new request and be skipped as already answered. The model is tested first because this
    // object may no longer exist after a wait.
    if (self && !token->isCancelled() && state.job == job && !published)
        state.request.reset();
}

void VideoAudioDuckingPlotEditing::resetVideoAudioDuckingPlot() {
    // A fresh id that belongs to no job makes a computation still under way stale. The start time
    // is kept, so the spacing also holds across a change of clip.
    state.job = QUuid::createUuid();
    context.jobs.cancel(jobSlot);
    state.request.reset();
    state.visualSource.reset();
    // Storing only when there is something to clear spares an empty store on each refresh without
    // a clip or mixer.
    if (!audio.videoAudioDuckingPlots->empty())
        audio.storeVideoAudioDuckingPlots({});
}

std::optional<VideoAudioDuckingPlot>
VideoAudioDuckingPlotEditing::videoAudioDuckingPlot(const VideoAudioClip& clip) const {
    const std::shared_ptr<VideoAudioLiveMixer> mixer = answeringMixer();
    if (!mixer || audio.selectedVideoAudioID() != clip.id)
        return std::nullopt;
    const auto found = audio.videoAudioDuckingPlots->find(clip.id);
    if (found == audio.videoAudioDuckingPlots->end())
        return std::nullopt;
    const VideoAudioDuckingPlot& plot = found->second;
    // Only the mixer and the clip's range must match. A plot made before another ducking setting
    // changed is still returned until its replacement arrives, while a moved or trimmed clip gets
    // none, since its time axis no longer fits.
    if (plot.sourceID != mixer->visualizationIdentity() || plot.start != clip.start ||
        plot.end != clip.end)
        return std::nullopt;
    return plot;
}

std::optional<VideoAudioDuckingReading>
VideoAudioDuckingPlotEditing::videoAudioDuckingReading(const VideoAudioClip& clip,
                                                       double time) const {
    const std::shared_ptr<VideoAudioLiveMixer> mixer = answeringMixer();
    if (!mixer || audio.selectedVideoAudioID() != clip.id)
        return std::nullopt;
    const std::optional<VideoAudioDuckingVisualSource>& source = state.visualSource;
    if (!source || source->sourceID != mixer->visualizationIdentity() ||
        source->clip.id != clip.id || source->clip.start != clip.start ||
        source->clip.end != clip.end)
        return std::nullopt;
    // A source that fits the range but lags behind the clip's settings or the mixer's revision
    // still gives a reading; the flag passes on that it is not current.
    const bool isCurrent = source->signal() == VideoAudioDuckingSignal::from(clip) &&
                           source->revision == mixer->diagnostics().requestedRevision;
    return source->reading(time, isCurrent);
}

} // namespace morvane
