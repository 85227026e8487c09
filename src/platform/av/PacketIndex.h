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

class PayloadSkippingInput;

// The presentation times of every frame of one video stream, read from its packets without
// decoding, in presentation order and in the stream's own time base. Frame i is shown from its
// pts up to the next frame's pts; the last one for its own duration. Times are those FFmpeg's
// decoders give the frames, also where the container stores none. Times in seconds count from
// the media's start (StreamDecoder::mediaStart), which is pts `origin()`.
class PacketIndex {
public:
    struct Entry {
        std::int64_t pts = 0;
        std::int64_t duration = 0;
        bool key = false;
        // Where reading the frame's packet may start in the file: the packet's own start or,
        // where the demuxer does not tell it, an earlier packet's (-1: not known).
        std::int64_t position = -1;
        // The time the demuxer files the frame's packet under, where it is not `pts`: a packet
        // without a presentation time (AVI, MPEG program streams) is filed under its decoding
        // time, earlier than the time its frame is shown at. Seeks to the frame aim here.
        std::optional<std::int64_t> packetTime;

        // Where a seek that should land on this frame's packet aims.
        std::int64_t seekTime() const { return packetTime.value_or(pts); }
    };

    // Reads the index of the stream, or takes it from the cache of this file's identity (path,
    // device, inode, size, modification time). One file is read once: a second caller waits
    // for the reading that is under way. Throws MediaError, CancelledError.
    static std::shared_ptr<const PacketIndex> load(const QString& path, int streamIndex,
                                                   const CancellationTokenPtr& token = {});
    // load() for a file opened as `input`, which reads the index when it is not at hand (see
    // PacketIndexReader) and is then left for decoding.
    static std::shared_ptr<const PacketIndex> load(PayloadSkippingInput& input, int streamIndex,
                                                   const CancellationTokenPtr& token = {});

    AVRational timeBase() const { return base; }
    // The pts at which the media starts: 0 s.
    std::int64_t origin() const { return start; }
    const std::vector<Entry>& entries() const { return frames; }
    std::size_t size() const { return frames.size(); }
    bool empty() const { return frames.empty(); }

    // The stream time in its time base for a time in seconds from the media's start; a time
    // within a thousandth of a tick of a whole tick is taken as that tick.
    std::int64_t streamTime(double seconds) const;
    // The seconds from the media's start of a stream time.
    double seconds(std::int64_t pts) const;

    // The end of frame i: the next frame's pts, or pts + duration for the last one.
    std::int64_t frameEnd(std::size_t i) const;

    // The frame shown at a stream time (pts ≤ t < frame end); from the media's start up to a
    // late first frame, the first frame, as players show it. None before the media's start and
    // from the end of the last frame.
    std::optional<std::size_t> frameAt(std::int64_t streamTime) const;
    // The first frame whose pts ≥ the stream time.
    std::size_t firstFrameAtOrAfter(std::int64_t streamTime) const;
    // The key frame at or before frame i (frame 0 when none is marked).
    std::size_t keyFrameAtOrBefore(std::size_t i) const;
    // The presentation times of the key frames in seconds, ascending.
    std::vector<double> keyFrameTimes() const;

    // Where the file's readable part ends, in seconds from the media's start: the end of the
    // last packet of any sound or picture stream that reading the file gave, short of the
    // container's duration in a file that breaks off (`furthest`), and the end of the stream
    // among them that stops first (`shortest`); infinity when the file holds every sample its
    // table lists.
    struct ReadableEnd {
        double furthest = 0;
        double shortest = 0;
    };
    double readableEnd() const { return readable().furthest; }
    ReadableEnd readable() const;

    // Builds an index from entries (sorted into presentation order) of a stream whose media
    // starts at pts `origin`. Without a readable end, the end of the last frame.
    PacketIndex(AVRational timeBase, std::vector<Entry> entries,
                std::optional<ReadableEnd> readableEnd = std::nullopt, std::int64_t origin = 0);

private:
    static std::shared_ptr<const PacketIndex> load(const QString& path, int streamIndex,
                                                   const CancellationTokenPtr& token,
                                                   PayloadSkippingInput* input);

    AVRational base;
    std::int64_t start = 0;
    std::vector<Entry> frames;
    std::optional<ReadableEnd> packetsEnd;
};

} // namespace morvane::av
