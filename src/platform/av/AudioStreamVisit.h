#pragma once

#include "platform/CancellationToken.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace morvane::av {

// One forward pass over an audio stream of a file, decoded to 48 kHz interleaved float stereo
// and handed out chunk by chunk as it is decoded: nothing of the whole read is kept, so an hour
// of sound costs one decoder's buffers. The demuxer reads only that stream.
struct AudioStreamVisit {
    // `samples` holds `count` stereo frames; the first sounds at 48 kHz sample `first` of the
    // file's timeline (its presentation time, rounded half away from zero). Return false to
    // stop.
    using Visitor =
        std::function<bool(const float* samples, std::int64_t first, std::int64_t count)>;

    // Decodes stream `streamIndex` from about sample `start` (a seek to the packet at or before
    // it; no seek for 0) until the chunks reach sample `end` or the stream ends. Chunks may begin
    // before `start` and run past `end`. Throws MediaError and CancelledError (checked before
    // every packet).
    static void run(const QString& path, int streamIndex, std::int64_t start, std::int64_t end,
                    const Visitor& visitor, const CancellationTokenPtr& token = {});
};

} // namespace morvane::av
