/*
 * Joins the pieces in one pass. A segment's last `overlap` frames are not written with it but held
 * in `pending`; the next segment mixes its head into them and writes the blend. An overlap thus
 * counts once in the result: two 1000-frame pieces sharing 100 give 900 + 100 + 900 = 1900 frames.
 */
#include "audioreplace/AudioReplacementStitch.h"

#include "audio/AudioReplacementError.h"
#include "audioreplace/AudioReplacementJoins.h"
#include "platform/PcmFile.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace morvane::AudioReplacementStitch {

namespace {

constexpr int channels = 2;
constexpr std::int64_t chunkFrames = 8192;
// The linear fade at an edge without a crossfade: 3 ms.
constexpr float fadeFrames = 144;

[[noreturn]] void fail(const char* text) {
    throw AudioReplacementError(QString::fromUtf8(text));
}

// Reads exactly `count` frames at the file's position, or fails with `incomplete`.
std::vector<float> readExactly(PcmFile& file, std::int64_t count, const char* incomplete) {
    std::vector<float> samples(std::size_t(count) * channels);
    if (file.read(samples.data(), count) < count)
        fail(incomplete);
    return samples;
}

// The fades' gain of frame `p` of a segment.
float fade(const Segment& segment, std::int64_t p) {
    // With fadeIn, frame 0 is silent, frame 72 has gain 0.5 and frames from 144 on have 1; fadeOut
    // mirrors this down to 0 at the last planned frame. Where both ramps cover a frame, their
    // gains multiply.
    float g = 1;
    if (segment.fadeIn)
        g = std::min(float(p) / fadeFrames, 1.0f);
    if (segment.fadeOut)
        g *= std::min(float(segment.frames - 1 - p) / fadeFrames, 1.0f);
    return std::max(g, 0.0f);
}

} // namespace

std::int64_t stitch(const QString& result, const std::vector<Segment>& segments, std::int64_t total,
                    const CancellationToken& token) {
    PcmFile output = PcmFile::createFloatWav(result, AudioReplacementJoins::sampleRate, channels);
    std::vector<float> pending;
    std::int64_t written = 0;
    std::vector<float> chunk(std::size_t(chunkFrames) * channels);
    for (const Segment& segment : segments) {
        token.checkCancellation();
        PcmFile input = PcmFile::open(segment.url);
        if (input.sampleRate() != AudioReplacementJoins::sampleRate ||
            input.channels() != channels || input.frameCount() < segment.frames)
            fail("Длительность нормализованного участка не совпала с планом.");
        std::int64_t position = 0;

        if (const auto m = std::int64_t(pending.size() / channels); m > 0) {
            const std::vector<float> incoming = readExactly(input, m, "Неполный стык аудио.");
            for (std::int64_t i = 0; i < m; ++i) {
                // Dividing by m + 1 keeps the weight strictly between 0 and 1: for m = 3 it is
                // about 0.15, 0.5 and 0.85. The old and new weights add up to 1.
                const auto w =
                    float(0.5 - 0.5 * std::cos(std::numbers::pi * double(i + 1) / double(m + 1)));
                for (int c = 0; c < channels; ++c) {
                    float& mixed = pending[std::size_t(i * channels + c)];
                    mixed = (1 - w) * mixed + w * incoming[std::size_t(i * channels + c)];
                }
            }
            output.write(pending.data(), m);
            written += m;
            // The head is already read, so the body goes on from frame m, and fade() still counts
            // from the segment's first frame.
            position = m;
            pending.clear();
        }

        // The body stops short of the overlap, which leaves the file's position exactly where the
        // read into `pending` must start.
        const std::int64_t end = segment.frames - segment.overlap;
        while (position < end) {
            token.checkCancellation();
            const std::int64_t count = std::min(end - position, chunkFrames);
            if (input.read(chunk.data(), count) < count)
                fail("Неполный участок аудио.");
            for (std::int64_t i = 0; i < count; ++i) {
                const float g = fade(segment, position + i);
                for (int c = 0; c < channels; ++c)
                    chunk[std::size_t(i * channels + c)] *= g;
            }
            output.write(chunk.data(), count);
            written += count;
            position += count;
        }

        if (segment.overlap >= 1)
            pending = readExactly(input, segment.overlap, "Неполный конец стыка.");
    }
    // A last segment with an overlap has nothing to blend with, so its held frames fail the stitch
    // even when the count is right.
    if (written != total || !pending.empty())
        fail("Сшитый звук не совпал с длительностью видео.");
    output.close();
    return written;
}

} // namespace morvane::AudioReplacementStitch
