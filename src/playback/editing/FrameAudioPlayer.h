#pragma once

#include "platform/av/AudioOutput.h"

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace morvane {

// Plays one short sound from an in-memory WAVE file (IEEE float, stereo, 48 kHz) once through
// an audio output of its own, then silence. Stops when destroyed.
class FrameAudioPlayer {
public:
    // None when the data is not such a WAVE file.
    static std::unique_ptr<FrameAudioPlayer> fromWaveData(const QByteArray& wave,
                                                          std::unique_ptr<av::AudioOutput> output);
    ~FrameAudioPlayer();
    FrameAudioPlayer(const FrameAudioPlayer&) = delete;
    FrameAudioPlayer& operator=(const FrameAudioPlayer&) = delete;

    void setVolume(float volume);
    // Starts the sound from its beginning; false without an output.
    bool play();
    void stop();
    // The length of the sound in seconds.
    double duration() const;

private:
    FrameAudioPlayer(std::vector<float> samples, std::unique_ptr<av::AudioOutput> output);
    void pull(float* interleaved, std::int64_t frames);

    // Read by the output thread; never changed while it plays.
    const std::vector<float> samples;
    std::unique_ptr<av::AudioOutput> output;
    std::atomic<std::int64_t> position = 0;
    std::atomic<float> gain = 1;
    bool playing = false;
};

} // namespace morvane
