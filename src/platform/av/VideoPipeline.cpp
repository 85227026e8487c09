/*
 * Runs a worker thread that decodes frames into a short queue, from which the caller takes them in
 * order. For each frame the worker compares the clock with the next time to play, picks a target,
 * decodes it and waits for room; take() makes that room and wakes it. Queue, flags, counts and
 * marks are shared under one mutex, while the clock is called on the worker without it.
 */
#include "platform/av/VideoPipeline.h"

#include "platform/DescribedError.h"
#include "platform/av/PictureMemory.h"
#include "platform/av/ShownPictures.h"

#include <QScopeGuard>

#include <algorithm>
#include <exception>

namespace morvane::av {

// The thread is the last member, so the mutex, queue and token it uses exist before it starts. The
// first mark is read before any decoding and stands in until a frame is taken.
VideoPipeline::VideoPipeline(std::shared_ptr<const PlaybackPlan> playing, std::int64_t from,
                             Clock time)
    : plan(std::move(playing)), start(from), clock(std::move(time)),
      takenMark(ShownPictures::mark()), worker([this] { run(); }) {}

VideoPipeline::~VideoPipeline() {
    stop();
    worker.join();
}

void VideoPipeline::stop() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
        // The flag ends a wait for room in the queue, the token reaches a decode under way;
        // stopping needs both.
        token->cancel();
    }
    changed.notify_all();
}

std::optional<PlaybackFrames::Span> VideoPipeline::frontSpan() {
    std::lock_guard lock(mutex);
    if (frames.empty())
        return std::nullopt;
    return frames.front().span;
}

PlaybackFrames::Frames VideoPipeline::take() {
    PlaybackFrames::Frames taken;
    {
        std::lock_guard lock(mutex);
        // The queue must not be empty here; frontSpan() tells beforehand.
        taken = std::move(frames.front());
        frames.pop_front();
        takenMark = keptMarks.front();
        keptMarks.pop_front();
    }
    changed.notify_all();
    return taken;
}

std::optional<PlaybackFrames::Frames> VideoPipeline::frameAfter(std::int64_t after,
                                                                std::int64_t now) {
    std::lock_guard lock(mutex);
    // With waiting frames starting at 10, 20 and 30, `after` 0 and `now` 20, the one at 10 is
    // passed over and the one at 20 returned. The last frame has no successor to pass it over.
    for (std::size_t i = 0; i < frames.size(); ++i)
        if (frames[i].span.start > after &&
            (i + 1 == frames.size() || frames[i + 1].span.start > now))
            return frames[i];
    return std::nullopt;
}

bool VideoPipeline::finished() {
    std::lock_guard lock(mutex);
    // Also true after a failure or a stop once the queue is empty; failure() tells a failure
    // apart.
    return done && frames.empty();
}

bool VideoPipeline::isPrimed() {
    std::lock_guard lock(mutex);
    return done || frames.size() >= 2;
}

void VideoPipeline::waitUntilPrimed(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, limit, [this] { return stopping || done || frames.size() >= 2; });
}

std::optional<QString> VideoPipeline::failure() {
    std::lock_guard lock(mutex);
    return error;
}

VideoPipeline::Statistics VideoPipeline::statistics() {
    std::lock_guard lock(mutex);
    return counts;
}

void VideoPipeline::run() {
    std::optional<QString> failed;
    try {
        decode();
    } catch (const CancelledError&) {
    } catch (const DescribedError& failure) {
        failed = failure.errorDescription();
    } catch (const std::exception& failure) {
        failed = QStringLiteral("Не удалось декодировать видео: %1").arg(failure.what());
    }
    // The readers and their pictures are gone: their memory goes back.
    PictureMemory::returnFreedPictures();
    {
        std::lock_guard lock(mutex);
        done = true;
        error = std::move(failed);
    }
    changed.notify_all();
}

void VideoPipeline::decode() {
    // The picture on screen is among the newest the readers kept of its file: those waiting in
    // the queue, the one waiting for room in it and the one taken last.
    static_assert(ShownPictures::picturesPerFile == depth + 2);
    PlaybackFrames source(plan);
    // Stopped, the pictures of frames decoded ahead and never taken go. (At the end of the item
    // every frame decoded is taken.)
    const auto keepsTaken = qScopeGuard([this] {
        std::optional<std::uint64_t> shown;
        {
            std::lock_guard lock(mutex);
            if (stopping)
                shown = takenMark;
        }
        if (shown)
            ShownPictures::letGoKeptAfter(*shown);
    });
    const std::int64_t frameDuration = std::max<std::int64_t>(plan->frameDuration, 1);
    std::int64_t time = start;
    while (time < plan->duration) {
        // The clock's lead over the next frame decides, frame by frame, how much to leave out.
        const std::int64_t now = clock();
        const bool late = time + frameDuration <= now;
        const bool jumps = late && now - time > source.keyFrameInterval(time);
        // With frames of 10 and `time` 100, a clock at 109 still plays 100, but at 110 the target
        // becomes 110. The cap keeps it inside the item.
        const std::int64_t target = late ? std::min(now, plan->duration - 1) : time;
        // The file played after this segment is made ready meanwhile.
        source.prepareHandover(target, token);
        PlaybackFrames::Frames next = source.playOn(target, jumps, token);
        const std::uint64_t kept = ShownPictures::mark();
        const std::int64_t passed =
            std::max<std::int64_t>((next.span.start - time) / frameDuration, 0);
        // Moves on by at least one unit, so the loop ends even if a span does not reach past
        // `time`.
        time = std::max(next.span.end, time + 1);
        const VideoFrameReader::Counts readers = source.counts();
        const bool arrivesLate = clock() > next.span.start + 2 * frameDuration;

        std::unique_lock lock(mutex);
        counts.skippedFrames += passed;
        counts.lateFrames += arrivesLate ? 1 : 0;
        counts.decoderFlushes = readers.decoderFlushes;
        counts.allocatedImages = readers.allocatedImages;
        changed.wait(lock, [this] { return stopping || frames.size() < depth; });
        if (stopping)
            return;
        frames.push_back(std::move(next));
        keptMarks.push_back(kept);
        lock.unlock();
        changed.notify_all();
    }
}

} // namespace morvane::av
