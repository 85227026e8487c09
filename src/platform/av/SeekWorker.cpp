/*
 * Answers seeks and frame steps with decoded frames, on the thread that runs serve(). request()
 * and cancel() only talk to that thread; the frame source and the cache are touched by the serving
 * methods alone. perform() finds the time to show, framesFor() takes its frames from the cache or
 * decodes them, and serve() hands over the result unless the job was cancelled.
 */
#include "platform/av/SeekWorker.h"

#include <algorithm>
#include <cstdlib>

namespace morvane::av {

SeekWorker::SeekWorker(Delivery delivery)
    : deliver(std::move(delivery)),
      thread([this](Job job, const CancellationTokenPtr& token) { serve(job, token); }) {}

void SeekWorker::request(Job job) {
    thread.replace(std::move(job), true);
}

void SeekWorker::cancel() {
    thread.clear(true);
}

void SeekWorker::serve(const Job& job, const CancellationTokenPtr& token) {
    Result result;
    try {
        result = perform(job, token);
    } catch (const CancelledError&) {
        return;
    } catch (...) {
        result.error = std::current_exception();
    }
    // Set after perform(), whose result replaces the whole object. A failed job carries its
    // generation too.
    result.generation = job.generation;
    if (token->isCancelled())
        return;
    deliver(std::move(result));
}

PlaybackFrames::Frames SeekWorker::framesFor(PlaybackFrames::Span span, std::int64_t time,
                                             const CancellationTokenPtr& token) {
    for (const auto& kept : cache)
        if (kept.span == span) {
            PlaybackFrames::Frames copy = kept;
            // The kept frames may have been made for another time within the same span.
            copy.request.time = time;
            return copy;
        }
    PlaybackFrames::Frames found = frames->framesAt(time, token);
    cache.push_back(found);
    while (cache.size() > cacheSize)
        cache.pop_front();
    return found;
}

void SeekWorker::decodeBackwardChunk(PlaybackFrames::Span target,
                                     const CancellationTokenPtr& token) {
    for (const auto& kept : cache)
        if (kept.span == target)
            return;
    // The frames just before the target, in decoding order, so that the decoder reads the
    // group of pictures once.
    std::vector<PlaybackFrames::Span> spans{target};
    // With 10-tick spans and a cacheSize of 3, a target starting at 50 collects 50, 40, 30 and is
    // decoded as 30, 40, 50. The next step back, to 40, is then found in the cache.
    while (spans.size() < cacheSize && spans.back().start > 0)
        spans.push_back(frames->spanAt(spans.back().start - 1));
    cache.clear();
    for (auto span = spans.rbegin(); span != spans.rend(); ++span) {
        token->checkCancellation();
        cache.push_back(frames->framesAt(span->start, token));
    }
}

SeekWorker::Result SeekWorker::perform(const Job& job, const CancellationTokenPtr& token) {
    // Kept frames belong to the plan they were made from, so a new plan empties the cache.
    if (!frames || frames->planPointer() != job.plan) {
        frames = std::make_unique<PlaybackFrames>(job.plan);
        cache.clear();
    }
    const std::int64_t duration = job.plan->duration;
    Result result;
    if (job.step != 0) {
        PlaybackFrames::Span target = frames->spanAt(job.time);
        // From time 45 in a span of 40 to 50, one step forward lands on 50, and one back looks up
        // 39 and lands on that span's start. At either end of the timeline the target stays where
        // it is.
        for (int step = 0; step < std::abs(job.step); ++step) {
            if (job.step > 0 && target.end < duration)
                target = frames->spanAt(target.end);
            else if (job.step < 0 && target.start > 0)
                target = frames->spanAt(target.start - 1);
        }
        if (job.step < 0)
            decodeBackwardChunk(target, token);
        result.time = target.start;
        result.frames = framesFor(target, target.start, token);
        return result;
    }
    std::int64_t time = std::clamp<std::int64_t>(job.time, 0, duration);
    if (job.toleranceBefore > 0 || job.toleranceAfter > 0) {
        // INT64_MAX means no limit on that side; adding it to a time above 0 would overflow. If no
        // key frame is found within the limits, the exact time is kept.
        const std::int64_t earliest =
            job.toleranceBefore == INT64_MAX ? INT64_MIN : time - job.toleranceBefore;
        const std::int64_t latest =
            job.toleranceAfter == INT64_MAX ? INT64_MAX : time + job.toleranceAfter;
        if (const auto key = frames->keyFrameSpan(time, earliest, latest))
            time = key->start;
    }
    result.time = time;
    result.frames = framesFor(frames->spanAt(time), time, token);
    return result;
}

} // namespace morvane::av
