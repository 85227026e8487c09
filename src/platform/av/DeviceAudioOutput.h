#pragma once

#include "platform/av/AudioOutput.h"
#include "platform/av/SilentFallback.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

namespace morvane::av {

// A sound device written block by block from a thread of its own: the thread pulls 10 ms, writes
// it, and the write waits while the device's buffer (`bufferMilliseconds`) is full, so the device
// paces the pulls and nothing else has to wake in time. The heard frames are the frames written
// less what the device still holds, read after every write; playedFrames() goes on from that
// reading at the clock's pace.
//
// A failed write is recovered (an underrun, a suspended device, a sound server that came back);
// when writing fails `failuresBeforeFallback` times in a row, the output gives the device up and
// goes on silently at the clock's pace (SilentFallback), telling the failure handler once.
//
// The subclasses implement the device's four operations; their destructors call stop() first.
// start() and stop() must not be called from inside `pull`.
class DeviceAudioOutput : public AudioOutput {
public:
    static constexpr int bufferMilliseconds = 200;
    static constexpr std::int64_t blockFrames = 480;
    static constexpr int failuresBeforeFallback = 3;

    ~DeviceAudioOutput() override;
    DeviceAudioOutput(const DeviceAudioOutput&) = delete;
    DeviceAudioOutput& operator=(const DeviceAudioOutput&) = delete;

    void start(Pull pull) override;
    void stop() override;
    std::int64_t pulledFrames() const override;
    std::int64_t playedFrames() const override;
    bool isDevice() const override { return true; }
    void setFailureHandler(Failure handler) override;

    // Whether the output gave its device up and plays on in silence. Any thread.
    bool isSilent() const;

protected:
    // `device` names the device in messages; `floats`: the device takes float samples, else
    // 16-bit integers.
    DeviceAudioOutput(QString device, bool floats);

    // These run on the output thread (and in stop(), after it ended).
    // Writes the interleaved frames, waiting while the buffer is full; false when it failed.
    virtual bool write(const void* interleaved, std::int64_t frames) = 0;
    // The frames written that the device has not played yet; none when it cannot tell.
    virtual std::optional<std::int64_t> heldFrames() = 0;
    // Makes the device writable again after a failed write; false when it cannot.
    virtual bool recover() = 0;
    // Drops what the device holds (on stop).
    virtual void discard() = 0;

private:
    using Clock = std::chrono::steady_clock;

    struct Heard {
        std::int64_t frames = 0;
        Clock::time_point at;
        bool playing = false;
    };

    void run(const Pull& pull);
    void setHeard(Heard value);

    const QString device;
    const bool floats;
    Failure failure;

    std::thread thread;
    std::atomic<bool> stopping = false;
    // Written by the output thread only.
    std::atomic<std::int64_t> pulled = 0;
    std::int64_t written = 0;

    mutable std::mutex heardMutex;
    Heard heard;

    SilentFallback silent;
};

} // namespace morvane::av
