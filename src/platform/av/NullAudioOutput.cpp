/*
 * Pulls audio in fixed blocks at the clock's pace and discards it, counting how much would have
 * been heard. start() launches a thread in run(), which waits for each block's due time, and
 * stop() ends it and freezes the played count. The mutex covers starting, stopping and the clock
 * origin, while the count of pulled frames is atomic.
 */
#include "platform/av/NullAudioOutput.h"

#include <algorithm>

namespace morvane::av {

namespace {

constexpr std::chrono::nanoseconds blockDuration(NullAudioOutput::blockFrames * 1'000'000'000LL /
                                                 AudioOutput::sampleRate);

} // namespace

NullAudioOutput::NullAudioOutput() : block(blockFrames * channels) {}

NullAudioOutput::~NullAudioOutput() {
    stop();
}

void NullAudioOutput::start(Pull pull) {
    // Before the lock, as stop() takes the same mutex.
    stop();
    std::lock_guard lock(mutex);
    stopping = false;
    pulled = 0;
    startTime = Clock::now();
    playedWhenStopped.reset();
    thread = std::thread([this, pull = std::move(pull), begin = startTime] { run(pull, begin); });
}

void NullAudioOutput::stop() {
    {
        std::lock_guard lock(mutex);
        if (!thread.joinable())
            return;
        // Set under the mutex, so that the thread cannot miss the wake between testing the flag
        // and going to sleep.
        stopping = true;
    }
    wake.notify_all();
    // Joined with the mutex released: run() needs it to return from its wait.
    thread.join();
    std::lock_guard lock(mutex);
    playedWhenStopped = framesHeardAt(Clock::now());
}

std::int64_t NullAudioOutput::pulledFrames() const {
    return pulled;
}

std::int64_t NullAudioOutput::playedFrames() const {
    const auto now = Clock::now();
    std::lock_guard lock(mutex);
    if (playedWhenStopped)
        return *playedWhenStopped;
    return framesHeardAt(now);
}

std::int64_t NullAudioOutput::framesHeardAt(Clock::time_point now) const {
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - startTime);
    const std::int64_t byClock = elapsed.count() * sampleRate / 1'000'000'000LL;
    // Never more than was pulled: 25 ms after the start the clock gives 1200 frames, but with two
    // blocks pulled the answer is 960.
    return std::clamp<std::int64_t>(byClock, 0, pulled);
}

void NullAudioOutput::run(Pull pull, Clock::time_point begin) {
    for (std::int64_t index = 0;; ++index) {
        {
            std::unique_lock lock(mutex);
            // Due times count from `begin`, not from the previous block, so delays do not add up;
            // a due time already past returns at once.
            if (wake.wait_until(lock, begin + index * blockDuration, [this] { return stopping; }))
                return;
        }
        if (pull)
            pull(block.data(), blockFrames);
        else
            std::fill(block.begin(), block.end(), 0.0f);
        pulled += blockFrames;
    }
}

} // namespace morvane::av
