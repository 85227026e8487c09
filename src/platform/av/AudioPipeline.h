#pragma once

#include "platform/av/AudioGraph.h"
#include "platform/av/PlaybackPlan.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace morvane::av {

// Reads the sound of a playing item ahead on its own thread and hands it to the audio graph in
// blocks: every audio track of the plan with its mix volumes and the plan's timeline sound,
// summed. At rates other than 1 and on time-scaled segments the time stretcher keeps the pitch;
// the timeline sound goes through a stretcher of its own before it is summed. An item without
// sound gives silent blocks, so that the clock runs the same way for every item.
class AudioPipeline {
public:
    // Nothing is handed to the graph before `waitForPictures` returns (the first pictures are
    // decoded), so that the clock does not run ahead of a decoder that is still starting. It
    // must return within a second, and at once when playing stops.
    AudioPipeline(std::shared_ptr<const PlaybackPlan> plan, std::int64_t from, double rate,
                  AudioGraph& graph, std::uint64_t epoch, std::function<void()> waitForPictures);
    ~AudioPipeline();
    AudioPipeline(const AudioPipeline&) = delete;
    AudioPipeline& operator=(const AudioPipeline&) = delete;

private:
    void run();

    std::shared_ptr<const PlaybackPlan> plan;
    std::int64_t start;
    double rate;
    AudioGraph& graph;
    std::uint64_t epoch;
    std::function<void()> waitForPictures;
    // Set inside the queue's `interrupt`, so that a thread waiting for room wakes.
    std::atomic<bool> stopping{false};
    std::thread worker;
};

} // namespace morvane::av
