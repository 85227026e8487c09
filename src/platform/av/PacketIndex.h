#pragma once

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
// pts up to the next frame's pts; the last one for its own duration.
class PacketIndex {
public:
    struct Entry {
        std::int64_t pts = 0;
        std::int64_t duration = 0;
        bool key = false;
    };

    // Reads the index of the stream, or takes it from the cache of this file's identity (path,
    // device, inode, size, modification time). Throws MediaError.
    static std::shared_ptr<const PacketIndex> load(const QString& path, int streamIndex);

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

    // The frame shown at a stream time (pts ≤ t < frame end), if any.
    std::optional<std::size_t> frameAt(std::int64_t streamTime) const;
    // The first frame whose pts ≥ the stream time.
    std::size_t firstFrameAtOrAfter(std::int64_t streamTime) const;
    // The key frame at or before frame i (frame 0 when none is marked).
    std::size_t keyFrameAtOrBefore(std::size_t i) const;

    // Builds an index from entries (sorted into presentation order).
    PacketIndex(AVRational timeBase, std::vector<Entry> entries);

private:
    AVRational base;
    std::vector<Entry> frames;
};

} // namespace morvane::av
