/*
 * Turns a WAVE file in memory into float samples and plays them from the start through an audio
 * output. The output asks for sound through a callback, which copies from the current position,
 * applies the volume and fills the rest with silence. Reaching the end does not stop the output;
 * stop does.
 */
#include "playback/editing/FrameAudioPlayer.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace morvane {
namespace {

quint32 read32(const QByteArray& data, int offset) {
    return qFromLittleEndian<quint32>(data.constData() + offset);
}

quint16 read16(const QByteArray& data, int offset) {
    return qFromLittleEndian<quint16>(data.constData() + offset);
}

} // namespace

std::unique_ptr<FrameAudioPlayer>
FrameAudioPlayer::fromWaveData(const QByteArray& wave, std::unique_ptr<av::AudioOutput> output) {
    // Accepts only the plain layout with the data chunk at byte 36, so samples begin at byte 44.
    if (!output || wave.size() < 44 || !wave.startsWith("RIFF") || wave.mid(8, 8) != "WAVEfmt " ||
        wave.mid(36, 4) != "data")
        return nullptr;
    if (read16(wave, 20) != 3 || read16(wave, 22) != av::AudioOutput::channels ||
        read32(wave, 24) != quint32(av::AudioOutput::sampleRate) || read16(wave, 34) != 32)
        return nullptr;
    const quint32 bytes = read32(wave, 40);
    // Eight bytes are one frame of two 32-bit floats. The size is compared in 64 bits, so a large
    // header value cannot wrap.
    if (bytes % 8 != 0 || qint64(bytes) > qint64(wave.size()) - 44)
        return nullptr;
    std::vector<float> samples(bytes / 4);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = qFromLittleEndian<float>(wave.constData() + 44 + i * 4);
    return std::unique_ptr<FrameAudioPlayer>(
        new FrameAudioPlayer(std::move(samples), std::move(output)));
}

FrameAudioPlayer::FrameAudioPlayer(std::vector<float> sound, std::unique_ptr<av::AudioOutput> out)
    : samples(std::move(sound)), output(std::move(out)) {}

// The callback holds this object's pointer, so the output is stopped before the samples go.
FrameAudioPlayer::~FrameAudioPlayer() {
    stop();
}

void FrameAudioPlayer::setVolume(float volume) {
    gain = std::clamp(volume, 0.0f, 1.0f);
}

double FrameAudioPlayer::duration() const {
    return double(samples.size() / 2) / av::AudioOutput::sampleRate;
}

bool FrameAudioPlayer::play() {
    if (!output)
        return false;
    // Stopped before position is reset, because pull writes position as well.
    stop();
    position = 0;
    output->start([this](float* interleaved, std::int64_t frames) { pull(interleaved, frames); });
    playing = true;
    return true;
}

void FrameAudioPlayer::stop() {
    if (!playing)
        return;
    output->stop();
    playing = false;
}

void FrameAudioPlayer::pull(float* interleaved, std::int64_t frames) {
    const std::int64_t total = std::int64_t(samples.size() / 2);
    const std::int64_t from = position.load();
    // With 100 frames in all, 90 played and 32 asked for, 10 are copied and 22 become silence.
    const std::int64_t count = std::clamp<std::int64_t>(total - from, 0, frames);
    const float volume = gain.load();
    for (std::int64_t i = 0; i < count * 2; ++i)
        interleaved[i] = samples[std::size_t(from * 2 + i)] * volume;
    std::fill(interleaved + count * 2, interleaved + frames * 2, 0.0f);
    position = from + count;
}

} // namespace morvane
