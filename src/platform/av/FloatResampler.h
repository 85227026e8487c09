#pragma once

#include "platform/av/AvHandles.h"

#include <cstdint>
#include <vector>

namespace morvane::av {

// Converts interleaved 32-bit float sound from one rate to another with FFmpeg's resampler at
// its default settings, those ffmpeg's aresample filter uses: the same samples in give the same
// samples out, however the input is cut into blocks. The channels are kept. Move-only; one
// thread at a time.
class FloatResampler {
public:
    // Throws MediaError(decodingFailed) when the resampler cannot be set up for these values.
    FloatResampler(int channels, int inputRate, int outputRate);

    // Converts `frames` frames of `input` into `output` (resized as needed) and returns the
    // number of frames written; the resampler keeps what it needs of the input's end for the
    // next block. Throws MediaError(decodingFailed) when the conversion fails.
    std::int64_t convert(const float* input, std::int64_t frames, std::vector<float>& output);
    // Writes what the resampler still holds after the last block, as ffmpeg's does at the end of
    // a stream, and returns the number of frames written. Throws as convert().
    std::int64_t flush(std::vector<float>& output);

private:
    ResampleContextPtr context;
    int channelCount;
};

} // namespace morvane::av
