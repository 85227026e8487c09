#pragma once

#include "platform/CancellationToken.h"
#include "platform/av/PacketTiming.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace morvane::av {

class PayloadSkippingInput;

// The packets of one track of a Matroska file, read from the heads of its elements and of its
// blocks without the demuxer and without the blocks' contents: a few bytes of each element, so
// that an hour of pictures and sound costs a few megabytes of reading and no packet is made.
// The packets are in the file's order, timed, flagged and placed as libavformat's Matroska
// demuxer gives them: a block's time is its cluster's plus its own, its key flag the simple
// block's or, in a block group, the absence of a reference; its duration the group's or the
// track's default, in the segment's ticks; its position where the block's data begins.
class MatroskaBlocks {
public:
    // A key frame as a seek index (Cues) names it: where the cluster that holds it begins in
    // the file, and its time.
    struct SeekPoint {
        std::int64_t cluster = 0;
        std::int64_t pts = 0;
    };
    struct Blocks {
        std::vector<PacketTiming> packets;
        // One for each key frame, in the packets' order.
        std::vector<SeekPoint> seekPoints;
    };

    // The packets of the picture stream `stream` of the file `input` holds open. None where
    // they do not follow from the heads alone: a file that is no whole Matroska segment (cut,
    // damaged, written as a live stream with clusters of unknown size), a track whose blocks are
    // encoded (compressed or encrypted), delayed, offset or laced, a time base other than the
    // segment's ticks, a block whose time falls before 0. `input` is only looked at. Throws
    // CancelledError.
    static std::optional<Blocks> read(const PayloadSkippingInput& input, int stream,
                                      const CancellationTokenPtr& token);
    // Whether the file's seek head names a seek index (Cues) that lies where it says: only then
    // does the demuxer seek without reading every cluster up to the time sought.
    static bool hasSeekIndex(const PayloadSkippingInput& input);
};

} // namespace morvane::av
