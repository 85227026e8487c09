/*
 * Mixes enabled clips into stereo windows published through a shared state, with file reading and
 * mixing done on one worker thread. Callers post jobs to it or leave a pending update, and its
 * timer mixes a further window as the requested time nears the end of the current one. Clips,
 * readers, envelopes and scratch buffers belong to the worker and take no lock; submitted clips,
 * revisions and request tokens are guarded by pendingMutex, the job queue by workerMutex.
 * prepare() opens the readers and mixes the first window before it hands a mixer over.
 */
#include "audio/VideoAudioLiveMixer.h"

#include "audio/VideoAudioDuckingTimeline.h"
#include "audio/VideoAudioPreviewError.h"
#include "core/MorvaneError.h"
#include "platform/ErrorDescription.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>

#include <algorithm>
#include <cmath>
#include <exception>
#include <type_traits>

namespace morvane {
namespace {

using Window = VideoAudioLiveMixerState::Window;
using Clock = std::chrono::steady_clock;

constexpr double rate = VideoAudioClip::sampleRate;
// Frames read from a prepared file at a time.
constexpr std::int64_t bufferFrames = 32'768;
// A prepared file may end this many frames before a clip does (1 ms).
constexpr std::int64_t endTolerance = 48;
// Slack in seconds wherever a clip, file or window end is compared with a length, so that rounding
// alone neither refuses material nor causes another mix.
constexpr double timeTolerance = 0.001;
// How far before and after the time a window is built for it reaches, seconds.
constexpr double windowLead = 0.5;
// A new window is mixed when less than this much of the current one remains ahead.
constexpr double windowReserve = 1.0;
// A prefetch keeps a window that reaches this far past its time.
constexpr double prefetchReach = 0.25;
// After a failed rebuild the timer tries again unchanged only after this long.
constexpr auto retryInterval = std::chrono::seconds(1);

std::int64_t frameOf(double seconds) {
    return std::llround(seconds * rate);
}

// What a worker job leaves behind: the value if it returned, the exception if it threw. The
// optional lets a result type without a default constructor pass through.
template <typename Value> struct Outcome {
    std::optional<Value> value;
    std::exception_ptr error;
};

// Rethrows a job's exception in the awaiting coroutine, so a failure on the worker reaches the
// caller with its original type.
template <typename Value> QCoro::Task<Value> valueOf(QFuture<Outcome<Value>> future) {
    Outcome<Value> outcome = co_await future;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return std::move(*outcome.value);
}

// Whether a change from `before` to `after` is heard: another clip, preparation, gain or switch.
bool sameSound(const std::vector<VideoAudioClip>& before,
               const std::vector<VideoAudioClip>& after) {
    // True means that nothing audible differs. Clips are paired by position, so the same clips in
    // another order count as a change.
    if (before.size() != after.size())
        return false;
    for (std::size_t i = 0; i < before.size(); ++i) {
        const VideoAudioClip& a = before[i];
        const VideoAudioClip& b = after[i];
        if (a.id != b.id || !a.hasSamePreparation(b) || a.gain != b.gain || a.enabled != b.enabled)
            return false;
    }
    return true;
}

} // namespace

// Queues work and returns a future for its Outcome. The promise sits behind a shared_ptr because
// std::function needs a copyable callable and QPromise can only be moved; whatever work captures
// must be copyable for the same reason.
template <typename Function> auto VideoAudioLiveMixer::onWorker(Function work) {
    using Value = std::invoke_result_t<Function>;
    auto promise = std::make_shared<QPromise<Outcome<Value>>>();
    QFuture<Outcome<Value>> future = promise->future();
    promise->start();
    post([promise, work = std::move(work)]() mutable {
        Outcome<Value> outcome;
        try {
            outcome.value.emplace(work());
        } catch (...) {
            outcome.error = std::current_exception();
        }
        promise->addResult(std::move(outcome));
        promise->finish();
    });
    return future;
}

// The sample buffer holds two values per frame, the gain buffer one, since both channels of a
// frame share a gain. The worker starts here but its timer does nothing until prepare() sets
// timerRunning.
VideoAudioLiveMixer::VideoAudioLiveMixer(VideoAudioRealtimeMaterials realtimeMaterials,
                                         double duration)
    : materials(std::move(realtimeMaterials)), identity(QUuid::createUuid()),
      timelineDuration(duration), state(std::make_shared<VideoAudioLiveMixerState>()),
      buffer(std::size_t(bufferFrames) * 2), gainBuffer(std::size_t(bufferFrames)),
      worker([this] { runWorker(); }) {}

VideoAudioLiveMixer::~VideoAudioLiveMixer() {
    {
        // Set under the mutex so that the worker cannot check the flag, miss the wake-up and then
        // sleep on. Joining before the members go matters because jobs hold a bare pointer to the
        // mixer.
        std::lock_guard lock(workerMutex);
        stopping = true;
    }
    workerWake.notify_all();
    worker.join();
}

// The clips must pass the same test as a later update(). If opening a file or mixing the first
// window throws, the exception leaves through the await and no mixer is returned.
QCoro::Task<std::shared_ptr<VideoAudioLiveMixer>>
VideoAudioLiveMixer::prepare(VideoAudioRealtimeMaterials materials,
                             std::vector<VideoAudioClip> clips, double duration, double at,
                             CancellationTokenPtr token) {
    checkCancellation(token);
    if (!std::isfinite(duration) || duration <= 0 || duration > maximumDuration)
        throw MorvaneError(MorvaneError::Case::invalidRange);
    std::shared_ptr<VideoAudioLiveMixer> mixer(
        new VideoAudioLiveMixer(std::move(materials), duration));
    if (!mixer->canUpdate(clips))
        throw VideoAudioPreviewError(VideoAudioPreviewError::Case::notPrepared,
                                     QStringLiteral("Аудио"));
    {
        // Recorded as submitted, so that an update() repeating these clips is recognised as
        // unchanged and mixes nothing.
        std::lock_guard lock(mixer->pendingMutex);
        mixer->lastSubmitted = clips;
    }
    // A bare pointer is enough for the job: the shared pointer lives in this coroutine's frame,
    // which waits for the job to finish.
    VideoAudioLiveMixer* raw = mixer.get();
    QCoro::Task<bool> opening =
        valueOf(raw->onWorker([raw, clips = std::move(clips), at]() mutable {
            raw->openReaders();
            raw->clips = std::move(clips);
            raw->preferredTime = raw->limited(at);
            raw->state->setRequestedTime(raw->preferredTime);
            raw->rebuild(raw->preferredTime);
            // Switched on only after the first rebuild succeeded, so the timer never mixes with
            // readers half opened. The worker alone reads and writes it, hence no lock.
            raw->timerRunning = true;
            return true;
        }));
    co_await std::move(opening);
    checkCancellation(token);
    co_return mixer;
}

void VideoAudioLiveMixer::post(std::function<void()> job) {
    {
        std::lock_guard lock(workerMutex);
        jobs.push_back(std::move(job));
    }
    workerWake.notify_all();
}

// Queued jobs go before ticks, and both run with the mutex released so that post() never waits for
// a mix. Jobs still queued when stopping is set are not run.
void VideoAudioLiveMixer::runWorker() {
    Clock::time_point nextTick = Clock::now() + tickInterval;
    std::unique_lock lock(workerMutex);
    while (!stopping) {
        if (!jobs.empty()) {
            std::function<void()> job = std::move(jobs.front());
            jobs.pop_front();
            lock.unlock();
            job();
            // Destroys the job's captures while the mutex is still free, as their destructors may
            // do work of their own.
            job = nullptr;
            lock.lock();
            continue;
        }
        const Clock::time_point now = Clock::now();
        if (now >= nextTick) {
            // Ticks missed during a long job are not made up one by one: ten intervals late, the
            // next tick falls due at once and the one after it a full interval later.
            nextTick = std::max(nextTick + tickInterval, now);
            lock.unlock();
            if (timerRunning)
                tick();
            lock.lock();
            continue;
        }
        workerWake.wait_until(lock, nextTick);
    }
}

// Runs on the caller's thread without a lock, which holds because materials and timelineDuration
// are not changed after construction. A clip may pass the timeline's end by up to 1 ms: with a
// length of 10 s, an end of 10.0005 is accepted and 10.002 refused. Disabled clips need no
// prepared material.
bool VideoAudioLiveMixer::canUpdate(const std::vector<VideoAudioClip>& candidates) const {
    if (!VideoAudioClip::valid(candidates) ||
        !VideoAudioDuckingTimeline::tablesAreBounded(candidates))
        return false;
    return std::all_of(candidates.begin(), candidates.end(), [this](const VideoAudioClip& clip) {
        if (clip.end > timelineDuration + timeTolerance)
            return false;
        return !clip.enabled || (materials.contains(clip) && materials.supportsReference(clip));
    });
}

// Returns whether the clips were accepted, not whether they are mixed yet. A burst of calls leaves
// only its newest clips and time in pending, though each audible change takes a revision of its
// own, so the worker may skip numbers.
bool VideoAudioLiveMixer::update(const std::vector<VideoAudioClip>& candidates, double time) {
    if (!std::isfinite(time) || !canUpdate(candidates))
        return false;
    {
        std::lock_guard lock(pendingMutex);
        const bool unchanged = sameSound(lastSubmitted, candidates);
        lastSubmitted = candidates;
        if (unchanged)
            return true;
        ++nextRevision;
        pending = PendingUpdate{candidates, limited(time), nextRevision};
        if (updateScheduled)
            return true;
        updateScheduled = true;
    }
    post([this] { applyUpdates(); });
    return true;
}

// Takes updates until none is left. The flag is cleared under the same lock that found pending
// empty; otherwise an update() arriving in between would see a job still scheduled, post none, and
// its clips would wait unapplied.
void VideoAudioLiveMixer::applyUpdates() {
    std::unique_lock lock(pendingMutex);
    while (std::optional<PendingUpdate> update = std::exchange(pending, std::nullopt)) {
        lock.unlock();
        clips = std::move(update->clips);
        revision = update->revision;
        preferredTime = update->time;
        rebuildNoting(update->time);
        lock.lock();
    }
    updateScheduled = false;
}

// Makes a request the latest of its kind, latest naming the counter for that kind. If one prefetch
// gets 5 and the next 6, the first finds itself superseded; a visualization request has its own
// counter and disturbs neither.
VideoAudioLiveMixer::Ticket VideoAudioLiveMixer::issue(std::uint64_t VideoAudioLiveMixer::*latest,
                                                       const CancellationTokenPtr& token) {
    Ticket ticket;
    {
        std::lock_guard lock(pendingMutex);
        ticket.number = this->*latest = ++nextToken;
    }
    // Cancelling moves the counter to a number no ticket holds, but only while this request is
    // still the latest, so cancelling 5 leaves 6 alone. Registration follows the unlock because
    // the callback takes the same mutex.
    if (token)
        ticket.superseding = token->onCancel([this, latest, number = ticket.number] {
            std::lock_guard lock(pendingMutex);
            if (this->*latest == number)
                this->*latest = ++nextToken;
        });
    return ticket;
}

bool VideoAudioLiveMixer::isCurrent(std::uint64_t VideoAudioLiveMixer::*latest,
                                    std::uint64_t number) const {
    std::lock_guard lock(pendingMutex);
    return this->*latest == number;
}

// Makes sure a window of the current clips covers the time before completing. A time that is not
// finite is ignored; a newer prefetch or a cancelled token ends this one with CancelledError.
QCoro::Task<void> VideoAudioLiveMixer::prefetch(double time, CancellationTokenPtr token) {
    // Keeps the mixer alive while the coroutine is suspended, since the job uses this.
    const std::shared_ptr<VideoAudioLiveMixer> self = shared_from_this();
    if (!std::isfinite(time))
        co_return;
    checkCancellation(token);
    const Ticket ticket = issue(&VideoAudioLiveMixer::latestPrefetch, token);
    const auto current = [this, number = ticket.number] {
        return isCurrent(&VideoAudioLiveMixer::latestPrefetch, number);
    };
    QCoro::Task<bool> seeking = valueOf(onWorker([this, current, time] {
        if (!current())
            throw CancelledError();
        preferredTime = limited(time);
        state->setRequestedTime(preferredTime);
        const VideoAudioLiveMixerState::Snapshot published = state->snapshot();
        const Window* window = published.window.get();
        // The required reach is capped at the timeline's end: on a 60 s timeline, time 5 needs a
        // window up to 5.25, time 59.9 only up to 60.
        const bool covers = window && window->revision == revision &&
                            window->firstFrame <= frameOf(preferredTime) &&
                            window->firstFrame + window->frameCount() >=
                                frameOf(std::min(preferredTime + prefetchReach, timelineDuration));
        if (!covers) {
            try {
                rebuild(preferredTime);
            } catch (const std::exception& error) {
                state->setError(describeError(error));
                throw;
            }
        }
        // Asked again because a rebuild takes time. The window just published stays; only the
        // outdated caller is turned away.
        if (!current())
            throw CancelledError();
        return true;
    }));
    co_await std::move(seeking);
    checkCancellation(token);
}

// Mixes a stretch for the caller without publishing it, as interleaved stereo with silence where
// no clip sounds. It goes through the worker because mix() uses the shared readers and scratch
// buffers.
QCoro::Task<std::vector<float>> VideoAudioLiveMixer::samples(double time, double length) {
    const std::shared_ptr<VideoAudioLiveMixer> self = shared_from_this();
    if (!std::isfinite(time) || time < 0 || time > timelineDuration || !std::isfinite(length) ||
        length < 0 || length > 10)
        throw MorvaneError(MorvaneError::Case::invalidRange);
    QCoro::Task<std::vector<float>> mixing = valueOf(onWorker([this, time, length] {
        return mix(frameOf(time), std::max<std::int64_t>(frameOf(length), 0));
    }));
    co_return co_await std::move(mixing);
}

QCoro::Task<std::optional<VideoAudioDuckingVisualSource>>
VideoAudioLiveMixer::visualizationSource(QUuid clipID, CancellationTokenPtr token) {
    const std::shared_ptr<VideoAudioLiveMixer> self = shared_from_this();
    checkCancellation(token);
    const Ticket ticket = issue(&VideoAudioLiveMixer::latestVisualization, token);
    const auto current = [this, number = ticket.number] {
        return isCurrent(&VideoAudioLiveMixer::latestVisualization, number);
    };
    QCoro::Task<std::optional<VideoAudioDuckingVisualSource>> finding =
        valueOf(onWorker([this, current, clipID]() -> std::optional<VideoAudioDuckingVisualSource> {
            if (!current())
                throw CancelledError();
            const auto found =
                std::find_if(clips.begin(), clips.end(),
                             [&](const VideoAudioClip& c) { return c.id == clipID; });
            // An empty result means the clip is not among the current ones, whereas CancelledError
            // means the request was overtaken or the window is not ready.
            if (found == clips.end())
                return std::nullopt;
            const VideoAudioLiveMixerState::Snapshot published = state->snapshot();
            // The plot waits for a window of the current clips.
            if (!published.window || published.window->revision != revision || published.error)
                throw CancelledError();
            VideoAudioDuckingVisualSource source;
            source.sourceID = identity;
            source.revision = revision;
            source.clip = *found;
            // The levels and the envelope are copied into the source, so the plot does not depend
            // on the mixer's materials or on a cache entry that may be evicted.
            if (const VideoAudioRMS* reference = materials.referenceFor(*found))
                source.reference = std::make_shared<const VideoAudioRMS>(*reference);
            source.envelope = envelope(*found);
            if (!current())
                throw CancelledError();
            return source;
        }));
    co_return co_await std::move(finding);
}

// A requestedRevision of 4 beside a revision of 3 means the newest accepted clips have no
// published window yet. The two come from separate reads and may belong to slightly different
// moments.
VideoAudioLiveMixer::Diagnostics VideoAudioLiveMixer::diagnostics() const {
    Diagnostics result;
    {
        std::lock_guard lock(pendingMutex);
        result.requestedRevision = nextRevision;
    }
    const VideoAudioLiveMixerState::Snapshot published = state->snapshot();
    if (const Window* window = published.window.get()) {
        result.revision = window->revision;
        result.windowStart = window->startSeconds();
        result.windowEnd = window->endSeconds();
    }
    result.renderedFrames = published.renderedFrames;
    result.missingFrames = published.missingFrames;
    result.windowsMixed = published.windowsMixed;
    result.error = published.error;
    return result;
}

double VideoAudioLiveMixer::limited(double time) const {
    // NaN is handled first because std::clamp would return it unchanged; infinities end up at the
    // nearer limit.
    return std::isnan(time) ? 0.0 : std::clamp(time, 0.0, timelineDuration);
}

void VideoAudioLiveMixer::openReaders() {
    for (const auto& [id, source] : materials.sources) {
        // Clips with the same cache key share one reader and so one file position, which is why
        // mix() seeks before it reads each clip.
        if (readers.contains(source.cacheKey))
            continue;
        PcmFile file = PcmFile::open(source.path);
        if (file.channels() != 2 || file.sampleRate() != int(rate) ||
            source.duration > double(file.frameCount()) / rate + timeTolerance)
            throw VideoAudioPreviewError(VideoAudioPreviewError::Case::incompleteAudio,
                                         QFileInfo(source.sourcePath).fileName());
        readers.emplace(source.cacheKey, std::move(file));
    }
}

// Publishes a new window only once it is fully mixed; if mix() throws, nothing here is published
// or announced. For time 10 the window starts at 9.5 s, for 0.2 at frame 0, and it ends at the
// timeline's end or at the frame limit.
void VideoAudioLiveMixer::rebuild(double time) {
    const std::int64_t first = std::max<std::int64_t>(frameOf(time - windowLead), 0);
    const std::int64_t count =
        std::clamp<std::int64_t>(frameOf(timelineDuration) - first, 0, maximumWindowFrames);
    auto window = std::make_shared<Window>();
    window->firstFrame = first;
    window->samples = mix(first, count);
    window->revision = revision;
    state->publish(std::move(window));
    failure.reset();
    // A window that merely moves along the timeline keeps its revision and is not announced again.
    if (revision <= announcedRevision)
        return;
    announcedRevision = revision;
    std::function<void(std::uint64_t)> observer;
    {
        std::lock_guard lock(pendingMutex);
        // Copied out so that it is called without the lock; an observer that calls update() or
        // replaces itself would otherwise deadlock. It runs on the worker thread and delays mixing
        // until it returns.
        observer = revisionObserver;
    }
    if (observer)
        observer(revision);
}

void VideoAudioLiveMixer::setRevisionObserver(std::function<void(std::uint64_t)> observer) {
    std::lock_guard lock(pendingMutex);
    revisionObserver = std::move(observer);
}

// For updates and the timer, which have no caller waiting: the error is kept in the state instead
// of escaping the worker thread, which would end the process.
void VideoAudioLiveMixer::rebuildNoting(double time) {
    try {
        rebuild(time);
    } catch (const std::exception& error) {
        failure = Failure{revision, time, Clock::now()};
        state->setError(describeError(error));
    }
}

void VideoAudioLiveMixer::tick() {
    const VideoAudioLiveMixerState::Snapshot published = state->snapshot();
    const double requested = published.requestedTime;
    const double start = published.window ? published.window->startSeconds() : 0.0;
    const double end = published.window ? published.window->endSeconds() : 0.0;
    // A window from 9.5 to 20 s is replaced once the requested time falls below 9.5 or passes 19.
    // One that already reaches the timeline's end is kept however little remains.
    const bool needed = requested < start ||
                        (end < timelineDuration - timeTolerance && requested > end - windowReserve);
    if (!needed)
        return;
    const double time = limited(requested);
    // A rebuild that failed is tried again unchanged only after a while: it would fail again.
    if (failure && failure->revision == revision && failure->time == time &&
        Clock::now() - failure->when < retryInterval)
        return;
    rebuildNoting(time);
}

// Adds up the enabled clips over count frames from first and returns interleaved stereo. A
// negative count gives an empty result. Nothing limits the sum here, so overlapping clips can
// exceed full scale.
std::vector<float> VideoAudioLiveMixer::mix(std::int64_t first, std::int64_t count) {
    if (count > maximumMixFrames)
        throw MorvaneError(MorvaneError::Case::invalidRange);
    std::vector<float> result(std::size_t(std::max<std::int64_t>(count, 0)) * 2, 0.0f);
    for (const VideoAudioClip& clip : clips) {
        // Written as a negated comparison so that a NaN gain is skipped as well.
        if (!clip.enabled || !(clip.gain > 0))
            continue;
        const std::int64_t clipStart = clip.audioStartFrame();
        // From here s and e are timeline frames. With a clip starting at 1000, a source offset of
        // 200 and first at 4000, s is 4000, the file is read from 3200 and the envelope from 3000.
        std::int64_t s = std::max(clipStart, first);
        const std::int64_t e = std::min(clip.audioEndFrame(), first + count);
        if (s >= e)
            continue;
        const auto source = materials.sources.find(clip.id);
        if (source == materials.sources.end())
            continue;
        const auto reader = readers.find(source->second.cacheKey);
        if (reader == readers.end())
            continue;
        PcmFile& file = reader->second;
        // The reference holds for this clip only, as the next envelope() call may evict or
        // overwrite what it refers to.
        const VideoAudioDuckingEnvelope& gains = envelope(clip);
        const float clipGain = float(clip.gain);
        // Prepared files hold the whole stream from its time 0.
        std::int64_t position = s - clipStart + clip.sourceOffsetFrame();
        // A position past the file's end is not sought; the loop then finds no frames left and
        // decides between silence and an error.
        if (position <= file.frameCount())
            file.seek(position);
        while (s < e) {
            const std::int64_t left = file.frameCount() - position;
            if (left < 1) {
                // A shortfall of up to 48 frames stays silent, as the result starts out zeroed; a
                // longer one fails the whole mix.
                if (e - s <= endTolerance)
                    break;
                throw VideoAudioPreviewError(VideoAudioPreviewError::Case::incompleteAudio,
                                             clip.name);
            }
            // Bounded by the scratch buffers too: 80,000 frames are read as 32,768, 32,768 and
            // 14,464.
            const std::int64_t n = std::min({left, e - s, bufferFrames});
            if (file.read(buffer.data(), n) != n)
                throw VideoAudioPreviewError(VideoAudioPreviewError::Case::incompleteAudio,
                                             clip.name);
            float* target = result.data() + (s - first) * 2;
            float* g = gainBuffer.data();
            gains.gains(s - clipStart, n, rate, g);
            const float* read = buffer.data();
            for (std::int64_t j = 0; j < n; ++j) {
                const float scaled = g[j] * clipGain;
                target[j * 2] += scaled * read[j * 2];
                target[j * 2 + 1] += scaled * read[j * 2 + 1];
            }
            s += n;
            position += n;
        }
    }
    return result;
}

// Keeps recently used envelopes, oldest at the front. The key is the clip's start, length and
// ducking, compared exactly, so a change of gain alone reuses the entry. Use the result before
// calling again.
const VideoAudioDuckingEnvelope& VideoAudioLiveMixer::envelope(const VideoAudioClip& clip) {
    const double length = clip.duration();
    for (auto cached = envelopes.begin(); cached != envelopes.end(); ++cached)
        if (cached->start == clip.start && cached->duration == length &&
            cached->ducking == clip.ducking) {
            // Moves the hit to the back as the most recently used; splice relinks the node without
            // copying its table.
            envelopes.splice(envelopes.end(), envelopes, cached);
            return envelopes.back().envelope;
        }
    CachedEnvelope made{
        clip.start, length, clip.ducking,
        VideoAudioDuckingEnvelope(clip, materials.referenceFor(clip), materials.alternateReferences,
                                  materials.reference ? &*materials.reference : nullptr),
        0};
    made.bytes = made.envelope.tableValueCount() * sizeof(float);
    // Evicts from the front until the new table fits, lowering envelopeBytes by the size stored
    // with each entry so that the total matches the list.
    while (envelopeBytes + made.bytes > maximumEnvelopeBytes && !envelopes.empty()) {
        envelopeBytes -= envelopes.front().bytes;
        envelopes.pop_front();
    }
    if (made.bytes <= maximumEnvelopeBytes) {
        envelopeBytes += made.bytes;
        envelopes.push_back(std::move(made));
        return envelopes.back().envelope;
    }
    // Too large to keep: handed out until the next call.
    uncached = std::move(made.envelope);
    return uncached;
}

} // namespace morvane
