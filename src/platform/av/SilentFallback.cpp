/*
 * Replaces a device output by a NullAudioOutput and adds the device's last counts to the new
 * output's own. The mutex guards the output and the base counts together, so a reader on another
 * thread sees both or neither.
 */
#include "platform/av/SilentFallback.h"

#include "platform/av/NullAudioOutput.h"

namespace morvane::av {

SilentFallback::SilentFallback() = default;

SilentFallback::~SilentFallback() {
    end();
}

void SilentFallback::begin(const AudioOutput::Pull& pull, Counts reached) {
    auto silent = std::make_unique<NullAudioOutput>();
    // Taken before the pointer moves into output, so that start() can run after the lock is
    // released.
    NullAudioOutput& started = *silent;
    {
        std::lock_guard lock(mutex);
        before = reached;
        output = std::move(silent);
    }
    started.start(pull);
}

std::optional<SilentFallback::Counts> SilentFallback::end() {
    std::unique_ptr<NullAudioOutput> ending;
    {
        std::lock_guard lock(mutex);
        if (!output)
            return std::nullopt;
        // Stopped in place, so that its counts stand while they are read.
        output->stop();
        ending = std::move(output);
    }
    // With 48000 frames pulled before and 480 since, the count is 48480.
    return Counts{before.pulled + ending->pulledFrames(), before.played + ending->playedFrames()};
}

std::optional<std::int64_t> SilentFallback::pulledFrames() const {
    std::lock_guard lock(mutex);
    if (!output)
        return std::nullopt;
    return before.pulled + output->pulledFrames();
}

std::optional<std::int64_t> SilentFallback::playedFrames() const {
    std::lock_guard lock(mutex);
    if (!output)
        return std::nullopt;
    return before.played + output->playedFrames();
}

} // namespace morvane::av
