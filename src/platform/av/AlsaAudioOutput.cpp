/*
 * Plays sound on an ALSA device opened in blocking mode. `open` hands out an object only after the
 * device has taken one of two sample formats, so the overrides can count on a configured `pcm`.
 * The object owns that handle until its destructor closes it.
 */
#include "platform/av/AlsaAudioOutput.h"

#include <alsa/asoundlib.h>

#include <mutex>

namespace morvane::av {

namespace {

// ALSA prints every failure to open a device on the standard error; a machine without a sound
// card is no error here, the caller just plays without one.
void quiet(const char*, int, const char*, int, const char*, ...) {}

bool configured(snd_pcm_t* pcm, snd_pcm_format_t format) {
    // ALSA takes the latency in microseconds, hence the factor 1000; the 1 before it allows
    // resampling in software.
    return snd_pcm_set_params(pcm, format, SND_PCM_ACCESS_RW_INTERLEAVED,
                              unsigned(AudioOutput::channels), unsigned(AudioOutput::sampleRate), 1,
                              DeviceAudioOutput::bufferMilliseconds * 1000) == 0;
}

} // namespace

std::unique_ptr<AlsaAudioOutput> AlsaAudioOutput::open(const QString& device) {
    static std::once_flag silenced;
    std::call_once(silenced, [] { snd_lib_error_set_handler(quiet); });
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, device.toUtf8().constData(), SND_PCM_STREAM_PLAYBACK, 0) < 0)
        return nullptr;
    const bool floats = configured(pcm, SND_PCM_FORMAT_FLOAT_LE);
    // 16-bit is tried only after float was refused.
    if (!floats && !configured(pcm, SND_PCM_FORMAT_S16_LE)) {
        snd_pcm_close(pcm);
        return nullptr;
    }
    return std::unique_ptr<AlsaAudioOutput>(new AlsaAudioOutput(pcm, floats, device));
}

AlsaAudioOutput::AlsaAudioOutput(snd_pcm_t* pcm, bool floats, const QString& device)
    : DeviceAudioOutput(device, floats), pcm(pcm) {}

AlsaAudioOutput::~AlsaAudioOutput() {
    // Stopped here, not left to the base destructor: by then the overrides are gone and `pcm` is
    // closed.
    stop();
    snd_pcm_close(pcm);
}

bool AlsaAudioOutput::write(const void* interleaved, std::int64_t frames) {
    const auto* bytes = static_cast<const char*>(interleaved);
    // Bytes per stereo frame in the chosen format: 8 for float, 4 for 16-bit.
    const ssize_t frameBytes = snd_pcm_frames_to_bytes(pcm, 1);
    auto left = snd_pcm_uframes_t(frames);
    while (left > 0) {
        const snd_pcm_sframes_t done = snd_pcm_writei(pcm, bytes, left);
        if (done < 0) {
            // An underrun or a suspended device: prepared again, it plays on.
            if (snd_pcm_recover(pcm, int(done), 1) < 0)
                return false;
            // Neither `left` nor `bytes` has moved, so the same frames are offered again.
            continue;
        }
        left -= snd_pcm_uframes_t(done);
        bytes += done * frameBytes;
    }
    return true;
}

std::optional<std::int64_t> AlsaAudioOutput::heldFrames() {
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_delay(pcm, &delay) < 0)
        return std::nullopt;
    return delay;
}

bool AlsaAudioOutput::recover() {
    return snd_pcm_prepare(pcm) == 0;
}

void AlsaAudioOutput::discard() {
    snd_pcm_drop(pcm);
    // The drop leaves the stream stopped; it must be prepared before it takes frames again.
    snd_pcm_prepare(pcm);
}

} // namespace morvane::av
