#include "platform/av/PacketTiming.h"

#include <algorithm>
#include <iterator>

namespace morvane::av {
namespace {

// The decode time of every packet: a missing one continues from the packet before; a stream
// without any starts so that its first frame is shown at 0.
std::vector<std::int64_t> decodeTimes(const std::vector<PacketTiming>& packets, int delay,
                                      std::int64_t frameDuration) {
    const std::size_t count = packets.size();
    std::vector<std::int64_t> times(count);
    const auto known = std::find_if(packets.begin(), packets.end(),
                                    [](const PacketTiming& packet) { return packet.dts; });
    if (known == packets.end()) {
        for (std::size_t i = 0; i < count; ++i)
            times[i] = (std::int64_t(i) - delay) * frameDuration;
        return times;
    }
    const std::size_t first = std::size_t(known - packets.begin());
    for (std::size_t i = 0; i < first; ++i)
        times[i] = *known->dts - std::int64_t(first - i) * frameDuration;
    for (std::size_t i = first; i < count; ++i) {
        const PacketTiming& before = packets[i - (i > first ? 1 : 0)];
        times[i] = packets[i].dts
                       ? *packets[i].dts
                       : times[i - 1] + (before.duration > 0 ? before.duration : frameDuration);
    }
    return times;
}

} // namespace

std::vector<PacketIndex::Entry> PacketTiming::presentationEntries(std::vector<PacketTiming> packets,
                                                                  int delay,
                                                                  std::int64_t frameDuration) {
    frameDuration = std::max<std::int64_t>(frameDuration, 1);
    delay = std::max(delay, 0);
    const std::size_t count = packets.size();
    std::vector<PacketIndex::Entry> entries;
    entries.reserve(count);
    if (std::all_of(packets.begin(), packets.end(),
                    [](const PacketTiming& packet) { return packet.pts; })) {
        for (const PacketTiming& packet : packets)
            entries.push_back({*packet.pts, packet.duration, packet.key, packet.position});
        return entries;
    }

    // Frame j comes out when packet j + delay goes in and carries that packet's decode time;
    // the last `delay` frames come out at the end, one frame duration apart.
    const std::vector<std::int64_t> decoded = decodeTimes(packets, delay, frameDuration);
    std::vector<std::int64_t> shown(count);
    for (std::size_t j = 0; j < count; ++j) {
        const std::size_t releasing = j + std::size_t(delay);
        shown[j] = releasing < count
                       ? decoded[releasing]
                       : decoded[count - 1] + std::int64_t(releasing - count + 1) * frameDuration;
    }
    std::sort(shown.begin(), shown.end());

    std::vector<std::int64_t> owned;
    for (const PacketTiming& packet : packets)
        if (packet.pts)
            owned.push_back(*packet.pts);
    std::sort(owned.begin(), owned.end());
    std::vector<std::int64_t> remaining;
    std::set_difference(shown.begin(), shown.end(), owned.begin(), owned.end(),
                        std::back_inserter(remaining));

    auto next = remaining.begin();
    for (std::size_t i = 0; i < count; ++i) {
        const PacketTiming& packet = packets[i];
        std::int64_t pts = 0;
        std::optional<std::int64_t> filedUnder;
        if (packet.pts) {
            pts = *packet.pts;
        } else if (next != remaining.end()) {
            pts = *next++;
            filedUnder = decoded[i];
        } else {
            continue; // times that disagree with the decode times leave nothing for it
        }
        entries.push_back({pts, packet.duration > 0 ? packet.duration : frameDuration, packet.key,
                           packet.position, filedUnder});
    }
    return entries;
}

} // namespace morvane::av
