/*
 * Plays interleaved float samples through one blocking PulseAudio stream. open() and recover()
 * both connect through connect(); a failed recovery leaves the stream null, which the other
 * methods check before using it.
 */
#include "platform/av/PulseAudioOutput.h"

#include <pulse/simple.h>

namespace morvane::av {

std::unique_ptr<PulseAudioOutput> PulseAudioOutput::open(const QString& sink,
                                                         const QString& description) {
    pa_simple* stream = connect(sink);
    if (!stream)
        return nullptr;
    return std::unique_ptr<PulseAudioOutput>(new PulseAudioOutput(stream, sink, description));
}

pa_simple* PulseAudioOutput::connect(const QString& sink) {
    const pa_sample_spec format{PA_SAMPLE_FLOAT32LE, std::uint32_t(sampleRate),
                                std::uint8_t(channels)};
    pa_buffer_attr buffer;
    buffer.maxlength = std::uint32_t(-1);
    // The target length is given in bytes, so it depends on the format: 100 ms of 48000 Hz stereo
    // float would be 4800 frames of 8 bytes, 38400 bytes. The fields set to -1 leave the choice to
    // the server.
    buffer.tlength = std::uint32_t(pa_usec_to_bytes(bufferMilliseconds * 1000, &format));
    buffer.prebuf = std::uint32_t(-1);
    buffer.minreq = std::uint32_t(-1);
    buffer.fragsize = std::uint32_t(-1);
    const QByteArray name = sink.toUtf8();
    int error = 0;
    return pa_simple_new(nullptr, "Тромбалка", PA_STREAM_PLAYBACK,
                         sink.isEmpty() ? nullptr : name.constData(), "Воспроизведение", &format,
                         nullptr, &buffer, &error);
}

PulseAudioOutput::PulseAudioOutput(pa_simple* stream, const QString& sink,
                                   const QString& description)
    : DeviceAudioOutput(description, true), sink(sink), stream(stream) {}

PulseAudioOutput::~PulseAudioOutput() {
    // Comes before the stream is freed, and here instead of in the base destructor, where virtual
    // calls no longer reach this class's overrides.
    stop();
    if (stream)
        pa_simple_free(stream);
}

bool PulseAudioOutput::write(const void* interleaved, std::int64_t frames) {
    int error = 0;
    return stream && pa_simple_write(stream, interleaved,
                                     std::size_t(frames) * channels * sizeof(float), &error) == 0;
}

std::optional<std::int64_t> PulseAudioOutput::heldFrames() {
    int error = 0;
    if (!stream)
        return std::nullopt;
    const pa_usec_t latency = pa_simple_get_latency(stream, &error);
    if (latency == pa_usec_t(-1))
        return std::nullopt;
    // Microseconds to frames: at 48000 Hz, 20000 µs are 960 frames. Multiplying first keeps the
    // precision that dividing first would lose.
    return std::int64_t(latency) * sampleRate / 1'000'000;
}

bool PulseAudioOutput::recover() {
    if (stream)
        pa_simple_free(stream);
    stream = connect(sink);
    return stream != nullptr;
}

void PulseAudioOutput::discard() {
    int error = 0;
    if (stream)
        pa_simple_flush(stream, &error);
}

} // namespace morvane::av
