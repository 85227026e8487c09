#pragma once

#include "platform/CancellationToken.h"
#include "platform/av/AvHandles.h"
#include "platform/av/MediaAsset.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace morvane::av {

// Forward passes over the audio streams of one media file, each decoded to 48 kHz interleaved
// float stereo and handed out chunk by chunk as it is decoded: nothing of a pass is kept, so an
// hour of sound costs one decoder's buffers. The file is opened once for all the passes (opening
// a long MP4 reads its whole sample index, which takes longer than decoding seconds of its
// sound); each pass seeks, reads only its stream and has a decoder of its own. One thread at a
// time.
class AudioStreamVisit {
public:
    // `samples` holds `count` stereo frames; the first sounds at 48 kHz sample `first` from the
    // media's start (its presentation time, rounded half away from zero). Return false to
    // stop.
    using Visitor =
        std::function<bool(const float* samples, std::int64_t first, std::int64_t count)>;

    // Opens the file and reads its stream information. Throws MediaError.
    explicit AudioStreamVisit(const QString& path);

    // The opened file's facts, as MediaAsset::open gives them.
    const MediaAsset& asset() const { return media; }

    // Decodes stream `streamIndex` from about sample `start` (a seek to the packet at or before
    // it; the first pass seeks nothing for 0) until the chunks reach sample `end` or the stream
    // ends. Chunks may begin before `start` and run past `end`. Throws MediaError and
    // CancelledError (checked before every packet).
    void run(int streamIndex, std::int64_t start, std::int64_t end, const Visitor& visitor,
             const CancellationTokenPtr& token = {});

private:
    FormatContextPtr format;
    MediaAsset media;
    // Whether a pass has moved the demuxer from the file's start.
    bool moved = false;
};

} // namespace morvane::av
