#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace morvane::av {

// An audio output: 48 kHz, 2 channels, interleaved float. The output pulls its blocks from one
// function on a thread of its own.
class AudioOutput {
public:
    static constexpr int sampleRate = 48000;
    static constexpr int channels = 2;
    // Called on the output's own thread for every block: must fill all `frames` stereo frames.
    // It must never block: it runs in the real-time path.
    using Pull = std::function<void(float* interleaved, std::int64_t frames)>;

    virtual ~AudioOutput() = default;

    // Starts pulling (from the output's own thread). Calling start while started restarts.
    // Neither start nor stop may be called from inside `pull`.
    virtual void start(Pull pull) = 0;
    // Stops pulling; when it returns, `pull` is not running and will not be called again.
    virtual void stop() = 0;
    // Stereo frames handed over by `pull` since start().
    virtual std::int64_t pulledFrames() const = 0;
    // Stereo frames actually heard since start() (pulled minus what the device still holds);
    // never more than pulledFrames(). Any thread may call it.
    virtual std::int64_t playedFrames() const = 0;
    // A real device (false for the null and capturing outputs).
    virtual bool isDevice() const = 0;

    // Called once, on the output's own thread, when the output gives its device up and plays on
    // in silence at the clock's pace; `device` names the device that failed. Set before start().
    using Failure = std::function<void(const QString& device)>;
    virtual void setFailureHandler(Failure) {}
};

// The sound server's default sink when there is a server, else ALSA's default device when it
// opens, else a NullAudioOutput.
std::unique_ptr<AudioOutput> makeDefaultAudioOutput();

} // namespace morvane::av
