#pragma once

#include "platform/av/AudioSource.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace morvane {

// What the sound path of the player reads of a live mixer: the windows of mixed sound that the
// mixer's worker publishes, and the counters and requested time that flow back. The sound path
// renders from a ready window by nearest-sample lookup; it never waits for the lock (try_lock
// only), never allocates and never frees a window: the worker keeps the sound path's previous
// window alive until the next publication, so a window's memory is freed on the worker.
class VideoAudioLiveMixerState : public av::AudioSource {
public:
    // One block of mixed 48 kHz stereo sound, never changed once made.
    struct Window {
        // The 48 kHz timeline frame of the first sample pair.
        std::int64_t firstFrame = 0;
        // Interleaved left, right.
        std::vector<float> samples;
        // The mixer's revision of the clips it was mixed from.
        std::uint64_t revision = 0;

        std::int64_t frameCount() const { return std::int64_t(samples.size() / 2); }
        double startSeconds() const;
        double endSeconds() const;
    };

    // The published state, copied under the lock.
    struct Snapshot {
        double requestedTime = 0;
        std::shared_ptr<const Window> window;
        std::int64_t renderedFrames = 0;
        std::int64_t missingFrames = 0;
        std::uint64_t windowsMixed = 0;
        std::optional<QString> error;
    };

    // The sound path: fills the block from the window it uses; frames the window does not cover
    // stay silent and count as missing. Moves the requested time to the next block's start when
    // the lock is free at once, and publishes its counters the same way.
    void render(float* stereo48k, std::int64_t frames, std::int64_t timelineTicks) override;

    // Worker side (waits for the lock, holds it only to copy a few values).
    // Publishes a new window and clears the error; the replaced windows are released after the
    // lock is given back.
    void publish(std::shared_ptr<const Window> window);
    void setError(QString error);
    void setRequestedTime(double seconds);
    Snapshot snapshot() const;

private:
    // Tests hold the lock to show what the sound path does when it is busy.
    friend struct VideoAudioLiveMixerStateProbe;

    // Adds the sound path's counters to the totals when the lock is free.
    void publishCounters();

    mutable std::mutex lock;
    // Guarded by `lock`.
    std::shared_ptr<const Window> window;
    // Written by the sound path under the lock; read by it without.
    std::shared_ptr<const Window> renderWindow;
    std::shared_ptr<const Window> retiredRenderWindow;
    double requestedTime = 0;
    std::int64_t renderedFrames = 0;
    std::int64_t missingFrames = 0;
    std::uint64_t windowsMixed = 0;
    std::optional<QString> error;
    // The sound path's alone.
    std::int64_t pendingRendered = 0;
    std::int64_t pendingMissing = 0;
};

} // namespace morvane
