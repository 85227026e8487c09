#pragma once

#include "platform/CancellationToken.h"
#include "platform/av/PlaybackFrames.h"
#include "platform/av/PlaybackPlan.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace morvane::av {

// Decodes the frames of a playing item ahead of the clock on its own thread, a few frames
// deep. Whether to skip is decided for every frame, from how far the clock has run ahead of the
// next frame to play: on time, every frame is decoded and converted; late, the decoder reads on to
// the frame shown at the clock, leaving out non-reference frames and converting none of those it
// passes; more than a group of pictures late, it drops the packets up to the last key frame before
// the clock. The decoder is never flushed to change level, and the first frame on time again is
// played at full rate. At the end of the stream the last picture decoded stays up and the item
// ends normally. Where the base track goes on to another file, that file's reader is opened and
// decoded up to the hand-over on another thread while the segment before it plays. The readers
// keep the pictures they decode for other readers (ShownPictures); once the pipeline is stopped,
// those kept for frames never taken go, and those of the frames the preview shows stay.
class VideoPipeline {
public:
    using Clock = std::function<std::int64_t()>;

    VideoPipeline(std::shared_ptr<const PlaybackPlan> plan, std::int64_t from, Clock clock);
    ~VideoPipeline();
    VideoPipeline(const VideoPipeline&) = delete;
    VideoPipeline& operator=(const VideoPipeline&) = delete;

    // Stops decoding and wakes everyone waiting on the pipeline. Any thread.
    void stop();

    // The oldest decoded frame, if any, without taking it.
    std::optional<PlaybackFrames::Span> frontSpan();
    PlaybackFrames::Frames take();
    // A copy of the first waiting frame that starts after `after` and is not passed over at `now`
    // (one is passed over when the frame after it is due too), for a picture made ahead.
    std::optional<PlaybackFrames::Frames> frameAfter(std::int64_t after, std::int64_t now);
    // All frames up to the end of the item were decoded and taken.
    bool finished();
    // The decoder is under way: frames wait, or there are none to come. Any thread.
    bool isPrimed();
    // Waits until the pipeline is primed, stopped, or `limit` has passed. Any thread.
    void waitUntilPrimed(std::chrono::milliseconds limit);
    // Why decoding stopped before the end (a Russian sentence), if it did.
    std::optional<QString> failure();

    struct Statistics {
        // Frames of the base track passed over to keep up.
        std::int64_t skippedFrames = 0;
        // Decoder flushes (seeks) of the pipeline's readers, the first positioning included.
        std::int64_t decoderFlushes = 0;
        // Picture buffers the pipeline's readers allocated.
        std::int64_t allocatedImages = 0;
        // Frames handed over when the clock had passed their start by more than two frame
        // intervals: the picture on screen stood still that long.
        std::int64_t lateFrames = 0;
    };
    Statistics statistics();

private:
    // Frames decoded ahead and waiting to be taken, at most.
    static constexpr std::size_t depth = 4;
    void run();
    void decode();

    std::shared_ptr<const PlaybackPlan> plan;
    std::int64_t start;
    Clock clock;
    CancellationTokenPtr token = CancellationToken::create();

    // Guarded by `mutex`; `changed` wakes the worker (room in the queue, stop) and those waiting
    // for the first frames.
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<PlaybackFrames::Frames> frames;
    bool done = false;
    bool stopping = false;
    std::optional<QString> error;
    Statistics counts;
    // For each of `frames`, and for the frames taken last: ShownPictures' mark once they were
    // decoded.
    std::deque<std::uint64_t> keptMarks;
    std::uint64_t takenMark;

    std::thread worker;
};

} // namespace morvane::av
