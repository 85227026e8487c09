#pragma once

#include "platform/av/PlaybackFrames.h"
#include "platform/av/PlaybackPlan.h"

#include <atomic>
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
// deep. When the frames it makes are already late, it skips: first it reads on to the clock's
// time without converting the frames in between, then it lets the decoder drop non-reference
// frames, then it keeps key frames only; when it is ahead again it goes back step by step.
class VideoPipeline {
public:
    using Clock = std::function<std::int64_t()>;

    VideoPipeline(std::shared_ptr<const PlaybackPlan> plan, std::int64_t from, double rate,
                  Clock clock);
    ~VideoPipeline();
    VideoPipeline(const VideoPipeline&) = delete;
    VideoPipeline& operator=(const VideoPipeline&) = delete;

    // The oldest decoded frame, if any, without taking it.
    std::optional<PlaybackFrames::Span> frontSpan();
    PlaybackFrames::Frames take();
    // All frames up to the end of the item were decoded and taken.
    bool finished();
    // The decoder is under way: frames wait, or there are none to come. Any thread.
    bool isPrimed();
    // Frames of the base track passed over to keep up.
    std::int64_t skippedFrames() const { return skipped.load(); }

private:
    static constexpr std::size_t depth = 4;
    void run();

    std::shared_ptr<const PlaybackPlan> plan;
    std::int64_t start;
    double rate;
    Clock clock;

    std::mutex mutex;
    std::condition_variable space;
    std::deque<PlaybackFrames::Frames> frames;
    bool done = false;
    std::atomic<bool> stopping{false};
    std::atomic<std::int64_t> skipped{0};
    std::thread worker;
};

} // namespace morvane::av
