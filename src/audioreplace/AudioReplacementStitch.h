#pragma once

#include "platform/CancellationToken.h"

#include <QString>

#include <cstdint>
#include <vector>

// The last step of the replacement sound: the cut pieces joined into one file.
namespace morvane::AudioReplacementStitch {

// One cut piece, 48 kHz stereo float, in the order of the time line.
struct Segment {
    QString url;
    // The planned length: lead, own length and tail. Frames beyond it are never read.
    std::int64_t frames = 0;
    // The frames at its end that are crossfaded with the start of the next segment.
    std::int64_t overlap = 0;
    // 3 ms linear fades where no crossfade comes in or goes out.
    bool fadeIn = false;
    bool fadeOut = false;
};

// Writes the segments into `result` as a 48 kHz stereo float WAV (RF64 past 4 GiB): each one's
// body scaled by its fades, each overlap blended with the head of the next by a raised
// cosine, 8,192 frames at a time. Returns the frames written. Throws AudioReplacementError when a
// segment is not 48 kHz stereo, is shorter than planned or ends early, and when the result is
// not `total` frames long; PcmFile::Error and CancelledError (checked before every segment and
// every chunk).
std::int64_t stitch(const QString& result, const std::vector<Segment>& segments, std::int64_t total,
                    const CancellationToken& token);

} // namespace morvane::AudioReplacementStitch
