#pragma once

#include "platform/av/AvHandles.h"

#include <QString>

#include <vector>

namespace morvane::av {

// The converter of decoded audio to 48 kHz interleaved float stereo, set up from the first
// decoded frame of a stream: a mono stream sounds on both sides at its own level. Throws
// MediaError(decodingFailed) naming `path` when the frame's format cannot be converted.
ResampleContextPtr openStereoResampler(const AVFrame& frame, const QString& path);

// Converts one decoded frame (or, given none, what the converter still holds) into `chunk`,
// which grows as needed, and returns the number of stereo frames written. Throws
// MediaError(decodingFailed) naming `path` when the conversion fails.
int convertToStereo(SwrContext* resampler, const AVFrame* frame, std::vector<float>& chunk,
                    const QString& path);

} // namespace morvane::av
