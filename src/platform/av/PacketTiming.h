#pragma once

#include "platform/av/PacketIndex.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace morvane::av {

// What the demuxer says of one video packet, in decode order and in the stream's time base.
struct PacketTiming {
    std::optional<std::int64_t> pts;
    std::optional<std::int64_t> dts;
    std::int64_t duration = 0;
    bool key = false;
    std::int64_t position = -1;

    bool operator==(const PacketTiming&) const = default;

    // The frames these packets decode to, with the times FFmpeg's decoders and the ffmpeg
    // program give them, in decode order. A packet keeps its own pts. When some packets have
    // none (AVI and MPEG program streams store decode times, and reference frames before
    // B-frames then get no presentation time), the decoder hands out frames `delay` packets
    // late, each stamped with the decode time of the packet that released it: the frames'
    // times are the decode times shifted by `delay` packets (the last ones continued by
    // `frameDuration`), the packets that have a pts take theirs, and the packets without one
    // take the remaining times in decode order, as reference frames are shown.
    static std::vector<PacketIndex::Entry>
    presentationEntries(std::vector<PacketTiming> packets, int delay, std::int64_t frameDuration);
};

} // namespace morvane::av
