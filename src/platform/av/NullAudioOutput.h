#pragma once

#include "platform/av/AudioOutput.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace morvane::av {

// An output without a device, for machines without sound (CI, tests): a thread of its own pulls
// blocks of `blockFrames` at the pace of the monotonic clock, block k at start + k·10 ms. When the
// thread falls behind, it pulls the late blocks at once, so the pace never drifts. A block counts
// as heard while its 10 ms pass, so playedFrames follows real time as a device's would.
class NullAudioOutput : public AudioOutput {
public:
    static constexpr std::int64_t blockFrames = 480;

    NullAudioOutput();
    ~NullAudioOutput() override;
    NullAudioOutput(const NullAudioOutput&) = delete;
    NullAudioOutput& operator=(const NullAudioOutput&) = delete;

    void start(Pull pull) override;
    void stop() override;
    std::int64_t pulledFrames() const override;
    std::int64_t playedFrames() const override;
    bool isDevice() const override { return false; }

private:
    using Clock = std::chrono::steady_clock;

    void run(Pull pull, Clock::time_point startTime);
    std::int64_t framesHeardAt(Clock::time_point now) const;

    std::thread thread;
    // Guards the fields below; the output thread holds it only while it waits for a block's due
    // time, never while it pulls.
    mutable std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    Clock::time_point startTime;
    // While stopped: the frames heard until stop() (nothing plays on).
    std::optional<std::int64_t> playedWhenStopped = 0;

    // Written by the output thread only.
    std::atomic<std::int64_t> pulled = 0;
    std::vector<float> block;
};

} // namespace morvane::av
