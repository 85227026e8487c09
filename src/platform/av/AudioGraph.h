#pragma once

#include "platform/av/AudioBlockQueue.h"
#include "platform/av/AudioOutput.h"
#include "platform/av/AudioProcessor.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace morvane::av {

// The player's sound on its way out: the output pulls blocks from the queue that the decode
// thread fills, runs the processors, applies the volume, and keeps the clock: the timeline time
// of the sample being heard now. The output is started once and pulls for the graph's whole
// life; silence flows while nothing plays. The pull path never blocks or allocates.
class AudioGraph {
public:
    explicit AudioGraph(std::unique_ptr<AudioOutput> output);
    ~AudioGraph();
    AudioGraph(const AudioGraph&) = delete;
    AudioGraph& operator=(const AudioGraph&) = delete;

    AudioBlockQueue& queue() { return blocks; }
    const AudioOutput& output() const { return *device; }

    // Starts a new stretch of sound (after a seek, a rate change, a pause): blocks of older
    // stretches are dropped unheard and the clock forgets them. Returns the epoch that the new
    // stretch's blocks must carry.
    std::uint64_t beginEpoch();

    // Ticks of the item's timeline: the time of the sample heard now, when some sound of the
    // current epoch has reached the output. Any thread.
    std::optional<std::int64_t> heardTime() const;

    // Applied on the output thread to everything the processors leave.
    void setGain(float gain) { outputGain.store(gain); }

    void addProcessor(std::shared_ptr<AudioProcessor> processor);
    void removeProcessor(const std::shared_ptr<AudioProcessor>& processor);

private:
    struct Clock {
        std::uint64_t epoch = 0;
        bool started = false;
        // Output frame indices (since the output started) and timeline ticks.
        std::int64_t firstFrame = 0;
        std::int64_t firstTime = 0;
        std::int64_t lastFrame = 0;
        std::int64_t lastTime = 0;
        double rate = 1;
    };

    void pull(float* buffer, std::int64_t frames);
    void runProcessors(float* buffer, std::int64_t frames, std::int64_t time, double rate);

    std::unique_ptr<AudioOutput> device;
    AudioBlockQueue blocks;
    std::atomic<std::uint64_t> currentEpoch{0};
    std::atomic<float> outputGain{1};

    // Output thread only.
    std::int64_t pulled = 0;
    std::int64_t frontOffset = 0;
    Clock pending;

    mutable std::mutex clockMutex;
    Clock published;

    std::mutex processorMutex;
    std::vector<std::shared_ptr<AudioProcessor>> processors;
    bool processorsLocked = false;
};

} // namespace morvane::av
