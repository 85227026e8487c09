#pragma once

#include "platform/av/DeviceAudioOutput.h"

#include <QString>

#include <memory>

typedef struct _snd_pcm snd_pcm_t;

namespace morvane::av {

// The sound card through ALSA, for a machine without a sound server. An underrun is recovered
// inside the write.
class AlsaAudioOutput : public DeviceAudioOutput {
public:
    // The named device ("default", "pulse", "hw:0", …) opened for 48 kHz stereo (float samples
    // when it takes them, else 16-bit), or none when it does not open.
    static std::unique_ptr<AlsaAudioOutput> open(const QString& device);

    ~AlsaAudioOutput() override;

protected:
    bool write(const void* interleaved, std::int64_t frames) override;
    std::optional<std::int64_t> heldFrames() override;
    bool recover() override;
    void discard() override;

private:
    AlsaAudioOutput(snd_pcm_t* pcm, bool floats, const QString& device);

    snd_pcm_t* const pcm;
};

} // namespace morvane::av
