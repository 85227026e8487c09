#pragma once

#include "platform/av/AudioOutput.h"

#include <QAudio>
#include <QAudioDevice>
#include <QAudioFormat>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class QAudioSink;

namespace morvane::av {

// The sound card: a QAudioSink in pull mode that lives on a thread of its own (the sink's pull
// timer runs on the thread that owns it, so the GUI thread never feeds sound). The sink reads a
// QIODevice of ours that always fills the whole request, with silence when there is nothing to
// pull, so the sink never stops for want of data. Float samples when the device takes them,
// else 16-bit integers. The sink buffers about 50 ms.
//
// When the sink stops with an error (device lost, sound server gone), the output reopens it on
// the same device every second while it is started; the heard frames stand still meanwhile.
//
// start() and stop() wait for the output thread; they must not be called from inside `pull`.
class DeviceAudioOutput : public AudioOutput {
public:
    explicit DeviceAudioOutput(const QAudioDevice& device);
    ~DeviceAudioOutput() override;
    DeviceAudioOutput(const DeviceAudioOutput&) = delete;
    DeviceAudioOutput& operator=(const DeviceAudioOutput&) = delete;

    void start(Pull pull) override;
    void stop() override;
    std::int64_t pulledFrames() const override;
    std::int64_t playedFrames() const override;
    bool isDevice() const override { return true; }

private:
    class Feed;
    using Clock = std::chrono::steady_clock;

    // All of these run on the output thread.
    void openSink();
    void closeSink();
    void handleState(QAudio::State state);
    qint64 fill(char* data, qint64 bytes);
    void sampleHeardFrames();

    template <typename Function> void runOnOutputThread(Function function);

    const QAudioDevice device;
    QAudioFormat format;
    int bytesPerFrame = 0;
    QThread thread;
    // Lives on the output thread: the context of the calls made there.
    std::unique_ptr<QObject> context;

    // Owned by the output thread.
    struct {
        QAudioSink* sink = nullptr;
        Feed* feed = nullptr;
        Pull pull;
        bool started = false;
        // Counts the sinks closed, so that a late reopening knows whether its sink still runs.
        std::uint64_t sinkGeneration = 0;
        // Frames heard through the sinks that failed since start().
        std::int64_t heardBeforeSink = 0;
        std::vector<float> samples;
        std::vector<char> bytes;
        // The bytes of a frame that the sink did not take yet.
        std::vector<char> carried;
    } output;

    std::atomic<std::int64_t> pulled = 0;

    // The heard frames as last read from the sink, with the moment they were read: playedFrames()
    // goes on from there at the clock's pace while the sink plays. The output thread only
    // try_locks it.
    struct Heard {
        std::int64_t frames = 0;
        Clock::time_point at;
        bool playing = false;
    };
    // The heard frames of the open sink, read on the output thread.
    Heard heardNow() const;

    mutable std::mutex heardMutex;
    Heard heard;
};

} // namespace morvane::av
