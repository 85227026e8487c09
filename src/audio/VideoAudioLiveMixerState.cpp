/*
 * Passes mixed windows from the thread that publishes them to the sound path, and brings counters
 * and the requested time back. render() takes over the newest window when it gets the lock at once
 * and otherwise goes on with the one it has, so a busy lock delays a window change but does not
 * stop the sound. publish() swaps the shared pointers, and snapshot() copies the guarded values
 * out together.
 */
#include "audio/VideoAudioLiveMixerState.h"

#include "audio/VideoAudioClip.h"
#include "platform/av/MediaTime.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace morvane {
namespace {

constexpr std::int64_t ticksPerFrame =
    av::MediaTime::ticksPerSecond / std::int64_t(VideoAudioClip::sampleRate);

} // namespace

double VideoAudioLiveMixerState::Window::startSeconds() const {
    return double(firstFrame) / VideoAudioClip::sampleRate;
}

double VideoAudioLiveMixerState::Window::endSeconds() const {
    return double(firstFrame + frameCount()) / VideoAudioClip::sampleRate;
}

void VideoAudioLiveMixerState::render(float* stereo48k, std::int64_t frames,
                                      std::int64_t timelineTicks) {
    // Silence comes first, so the loop below can skip a frame outside the window and still leave
    // it defined.
    std::fill_n(stereo48k, frames * 2, 0.0f);
    {
        std::unique_lock held(lock, std::try_to_lock);
        if (held) {
            // The previous render window stays alive in retiredRenderWindow or window: this
            // release is never the last one.
            renderWindow = window;
            requestedTime =
                double(timelineTicks + frames * ticksPerFrame) / av::MediaTime::ticksPerSecond;
        }
    }
    pendingRendered += frames;
    const Window* current = renderWindow.get();
    if (!current) {
        pendingMissing += frames;
    } else {
        // The 48 kHz frame of the block's first frame, halves away from zero.
        const std::int64_t first =
            std::llround(double(timelineTicks) / double(ticksPerFrame)) - current->firstFrame;
        const std::int64_t count = current->frameCount();
        const float* samples = current->samples.data();
        // With a window that starts at frame 48000, a block from frame 47990 has first = -10: its
        // first 10 frames stay silent and count as missing, and the eleventh plays sample pair 0.
        for (std::int64_t i = 0; i < frames; ++i) {
            const std::int64_t d = first + i;
            if (d < 0 || d >= count) {
                ++pendingMissing;
                continue;
            }
            stereo48k[i * 2] = samples[d * 2];
            stereo48k[i * 2 + 1] = samples[d * 2 + 1];
        }
    }
    // Called after the block above has given the lock back: the mutex is not recursive, and this
    // takes it again.
    publishCounters();
}

void VideoAudioLiveMixerState::publishCounters() {
    std::unique_lock held(lock, std::try_to_lock);
    if (!held)
        return;
    renderedFrames += pendingRendered;
    missingFrames += pendingMissing;
    // Cleared only once added to the totals; when the lock is busy the counts stay pending and go
    // in with a later block.
    pendingRendered = 0;
    pendingMissing = 0;
}

void VideoAudioLiveMixerState::publish(std::shared_ptr<const Window> published) {
    std::shared_ptr<const Window> replacedWindow;
    std::shared_ptr<const Window> replacedRetired;
    {
        std::lock_guard held(lock);
        // render() may be reading renderWindow without the lock at this moment, so a reference to
        // it is kept here before `window` lets go of its own.
        replacedRetired = std::exchange(retiredRenderWindow, renderWindow);
        replacedWindow = std::exchange(window, std::move(published));
        ++windowsMixed;
        error.reset();
    }
}

void VideoAudioLiveMixerState::setError(QString text) {
    std::lock_guard held(lock);
    error = std::move(text);
}

void VideoAudioLiveMixerState::setRequestedTime(double seconds) {
    std::lock_guard held(lock);
    requestedTime = seconds;
}

VideoAudioLiveMixerState::Snapshot VideoAudioLiveMixerState::snapshot() const {
    std::lock_guard held(lock);
    return {requestedTime, window, renderedFrames, missingFrames, windowsMixed, error};
}

} // namespace morvane
