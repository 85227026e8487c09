#pragma once

#include "platform/CancellationToken.h"

#include <QString>

extern "C" {
#include <libavutil/rational.h>
}

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace morvane::av {

// The presentation times of every frame of one video stream, read from its packets without
// decoding, in presentation order and in the stream's own time base. Frame i is shown from its
// pts up to the next frame's pts; the last one for its own duration. Times are those FFmpeg's
// decoders give the frames, also where the container stores none.
class PacketIndex {
public:
    struct Entry {
        std::int64_t pts = 0;
        std::int64_t duration = 0;
        bool key = false;
        // Where reading the frame's packet may start in the file: the packet's own start or,
        // where the demuxer does not tell it, an earlier packet's (-1: not known).
        std::int64_t position = -1;
    };

    // Reads the index of the stream, or takes it from the cache of this file's identity (path,
    // device, inode, size, modification time). One file is read once: a second caller waits
    // for the reading that is under way. Throws MediaError, CancelledError.
    static std::shared_ptr<const PacketIndex> load(const QString& path, int streamIndex,
                                                   const CancellationTokenPtr& token = {});

    AVRational timeBase() const { return base; }
    const std::vector<Entry>& entries() const { return frames; }
    std::size_t size() const { return frames.size(); }
    bool empty() const { return frames.empty(); }

    // The stream time in its time base for a time in seconds; a time within a thousandth of a
    // tick of a whole tick is taken as that tick.
    std::int64_t streamTime(double seconds) const;
    double seconds(std::int64_t pts) const;

    // The end of frame i: the next frame's pts, or pts + duration for the last one.
    std::int64_t frameEnd(std::size_t i) const;

    // The frame shown at a stream time (pts ≤ t < frame end); from 0 up to a late first frame,
    // the first frame, as players show it. None before 0 and from the end of the last frame.
    std::optional<std::size_t> frameAt(std::int64_t streamTime) const;
    // The first frame whose pts ≥ the stream time.
    std::size_t firstFrameAtOrAfter(std::int64_t streamTime) const;
    // The key frame at or before frame i (frame 0 when none is marked).
    std::size_t keyFrameAtOrBefore(std::size_t i) const;
    // The presentation times of the key frames in seconds, ascending.
    std::vector<double> keyFrameTimes() const;

    // Where the file's readable part ends, in seconds: the end of the last packet of any sound
    // or picture stream that reading the file gave, short of the container's duration in a
    // file that breaks off; infinity when the file holds every sample its table lists.
    double readableEnd() const;

    // Builds an index from entries (sorted into presentation order). Without a readable end,
    // the end of the last frame.
    PacketIndex(AVRational timeBase, std::vector<Entry> entries,
                std::optional<double> readableEnd = std::nullopt);

private:
    AVRational base;
    std::vector<Entry> frames;
    std::optional<double> packetsEnd;
};

} // namespace morvane::av
