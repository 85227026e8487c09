#pragma once

#include "platform/CancellationToken.h"
#include "platform/NewestRequestThread.h"
#include "platform/av/PlaybackFrames.h"

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace morvane::av {

// Finds the pictures for the player's seeks and frame steps on its own thread. Only the newest
// request matters: a newer one cancels the one running and replaces the one waiting. Frames
// decoded on the way to a backward step are kept, so that further backward steps cost nothing.
class SeekWorker {
public:
    struct Job {
        std::uint64_t generation = 0;
        std::shared_ptr<const PlaybackPlan> plan;
        // Ticks of the item's timeline.
        std::int64_t time = 0;
        std::int64_t toleranceBefore = 0;
        std::int64_t toleranceAfter = 0;
        // A frame step from the frame shown at `time`: +1, -1, or 0 for a seek.
        int step = 0;
    };
    struct Result {
        std::uint64_t generation = 0;
        PlaybackFrames::Frames frames;
        // Where the cursor stands now.
        std::int64_t time = 0;
        std::exception_ptr error;
    };
    // Called on the worker thread.
    using Delivery = std::function<void(Result)>;

    explicit SeekWorker(Delivery delivery);
    SeekWorker(const SeekWorker&) = delete;
    SeekWorker& operator=(const SeekWorker&) = delete;

    void request(Job job);
    void cancel();

private:
    void serve(const Job& job, const CancellationTokenPtr& token);
    Result perform(const Job& job, const CancellationTokenPtr& token);
    PlaybackFrames::Frames framesFor(PlaybackFrames::Span span, std::int64_t time,
                                     const CancellationTokenPtr& token);
    void decodeBackwardChunk(PlaybackFrames::Span target, const CancellationTokenPtr& token);

    static constexpr std::size_t cacheSize = 12;

    Delivery deliver;

    // Worker thread only.
    std::unique_ptr<PlaybackFrames> frames;
    std::deque<PlaybackFrames::Frames> cache;
    // Last: the thread stops before what it works with goes.
    NewestRequestThread<Job> thread;
};

} // namespace morvane::av
