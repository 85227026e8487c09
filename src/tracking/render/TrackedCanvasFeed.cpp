/*
 * Passes canvases and track samples from a tracker thread to an analysis thread through one mutex
 * and one condition variable. offer waits for want, then queues the canvases of wanted frames;
 * take drops the canvases it has moved past, which makes room for offer, and waits for the samples
 * it needs. finish and close release the other side's waits.
 */
#include "tracking/render/TrackedCanvasFeed.h"

namespace morvane {

TrackedCanvasFeed::TrackedCanvasFeed(std::size_t capacity)
    : capacity(capacity == 0 ? 1 : capacity) {}

void TrackedCanvasFeed::offer(const ObjectTracker::SteppedFrame& frame) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return wanted || closed; });
    if (closed)
        return;
    // Samples once handed on stay as they were: only the new ones are taken.
    const std::size_t total = frame.kept.size() + frame.followed.size();
    // With 11 samples held, 10 kept and 3 followed, this takes followed[1] and followed[2].
    for (std::size_t i = track.size(); i < total; ++i)
        track.push_back(i < frame.kept.size() ? frame.kept[i]
                                              : frame.followed[i - frame.kept.size()]);
    lastFrame = frame.fileFrame;
    const std::vector<std::size_t>& frames = *wanted;
    // Repeats share one canvas: for wanted frames 3, 3, 7, frame 3 is queued once and frame 7
    // skips both.
    while (nextWanted < frames.size() && frames[nextWanted] < frame.fileFrame)
        ++nextWanted;
    if (nextWanted < frames.size() && frames[nextWanted] == frame.fileFrame)
        canvases.emplace_back(frame.fileFrame, frame.canvas);
    lock.unlock();
    changed.notify_all();
    lock.lock();
    // The canvas is already queued here, so with a capacity of 8 the ninth holds the tracker.
    changed.wait(lock, [this] { return canvases.size() <= capacity || closed; });
}

void TrackedCanvasFeed::finish(VideoBlurRegion tracked) {
    {
        const std::lock_guard lock(mutex);
        result = std::move(tracked);
    }
    changed.notify_all();
}

void TrackedCanvasFeed::want(std::vector<std::size_t> frames) {
    {
        const std::lock_guard lock(mutex);
        wanted = std::move(frames);
    }
    changed.notify_all();
}

TrackedCanvasFeed::Taken TrackedCanvasFeed::take(double time, std::optional<std::size_t> frame,
                                                 const CancellationTokenPtr& token) {
    CancellationToken::Subscription waking;
    // The callback passes through the mutex so that its notify cannot fall between the wait's
    // check and its sleep, where it would be lost.
    if (token)
        waking = token->onCancel([this] {
            { const std::lock_guard lock(mutex); }
            changed.notify_all();
        });
    std::unique_lock lock(mutex);
    // The canvases of earlier frames are not asked for again: dropped first, so that a tracker
    // waiting for room goes on to the samples this take waits for.
    if (frame)
        while (!canvases.empty() && canvases.front().first < *frame)
            canvases.pop_front();
    changed.notify_all();
    changed.wait(lock, [&] {
        // At an infinite time no sample is late enough, so only the result or a cancellation ends
        // the wait.
        if (result || (token && token->isCancelled()))
            return true;
        const bool trackPast = !track.empty() && track.back().time > time;
        const bool framePast = !frame || (lastFrame && *lastFrame >= *frame);
        return trackPast && framePast;
    });
    checkCancellation(token);
    Taken taken;
    taken.samples.assign(track.begin() + std::ptrdiff_t(handed), track.end());
    handed = track.size();
    if (result && !resultHanded) {
        taken.tracked = result;
        resultHanded = true;
    }
    // The canvas stays queued, so a repeated frame finds it again.
    if (frame && !canvases.empty() && canvases.front().first == *frame)
        taken.canvas = canvases.front().second;
    lock.unlock();
    changed.notify_all();
    return taken;
}

void TrackedCanvasFeed::close() {
    {
        const std::lock_guard lock(mutex);
        closed = true;
        canvases.clear();
    }
    changed.notify_all();
}

} // namespace morvane
