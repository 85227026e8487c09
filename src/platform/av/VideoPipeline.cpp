#include "platform/av/VideoPipeline.h"

#include "platform/CancellationToken.h"
#include "platform/av/MediaTime.h"

#include <QDebug>

#include <algorithm>
#include <exception>

namespace morvane::av {
namespace {

using Skipping = VideoFrameReader::Skipping;

Skipping harder(Skipping skipping) {
    return skipping == Skipping::none ? Skipping::nonReference : Skipping::nonKey;
}

Skipping easier(Skipping skipping) {
    return skipping == Skipping::nonKey ? Skipping::nonReference : Skipping::none;
}

} // namespace

VideoPipeline::VideoPipeline(std::shared_ptr<const PlaybackPlan> playing, std::int64_t from,
                             double playbackRate, Clock time)
    : plan(std::move(playing)), start(from), rate(playbackRate), clock(std::move(time)),
      worker([this] { run(); }) {}

VideoPipeline::~VideoPipeline() {
    stopping = true;
    space.notify_all();
    worker.join();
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
        taken = std::move(frames.front());
        frames.pop_front();
    }
    space.notify_all();
    return taken;
}

bool VideoPipeline::finished() {
    std::lock_guard lock(mutex);
    return done && frames.empty();
}

bool VideoPipeline::isPrimed() {
    std::lock_guard lock(mutex);
    return done || frames.size() >= 2;
}

void VideoPipeline::run() {
    try {
        PlaybackFrames source(plan);
        const std::int64_t frameDuration = std::max<std::int64_t>(plan->frameDuration, 1);
        // Fast rates start with the decoder leaving non-reference frames out.
        Skipping skipping = rate >= 8 ? Skipping::nonReference : Skipping::none;
        int lateFrames = 0;
        int timelyFrames = 0;
        std::int64_t time = start;
        while (!stopping && time < plan->duration) {
            // A frame whose time has passed is not worth converting: read on to the clock.
            const std::int64_t now = clock();
            if (time + frameDuration < now) {
                const PlaybackFrames::Span target = source.spanAt(now);
                skipped += std::max<std::int64_t>((target.start - time) / frameDuration, 0);
                time = target.start;
            }
            source.setSkipping(skipping);
            PlaybackFrames::Frames next = source.framesAt(time);
            if (next.span.start > time)
                skipped += (next.span.start - time) / frameDuration;
            time = next.span.end;

            if (next.span.end <= clock()) {
                timelyFrames = 0;
                if (++lateFrames >= 3 && skipping != Skipping::nonKey) {
                    skipping = harder(skipping);
                    lateFrames = 0;
                }
            } else {
                lateFrames = 0;
            }

            std::unique_lock lock(mutex);
            if (frames.size() >= depth) {
                // Ahead of the clock: the decoder can afford more frames again.
                if (++timelyFrames >= 30 && skipping != Skipping::none &&
                    !(rate >= 8 && skipping == Skipping::nonReference)) {
                    skipping = easier(skipping);
                    timelyFrames = 0;
                }
            }
            space.wait(lock, [this] { return stopping || frames.size() < depth; });
            if (stopping)
                return;
            frames.push_back(std::move(next));
        }
    } catch (const CancelledError&) {
    } catch (const std::exception& error) {
        qWarning("Playback stopped decoding video: %s", error.what());
    }
    std::lock_guard lock(mutex);
    done = true;
}

} // namespace morvane::av
