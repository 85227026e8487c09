#include "tools/SourceDataEnd.h"

#include "platform/WorkerTask.h"
#include "platform/av/EdgePackets.h"
#include "tools/MediaExtent.h"
#include "tools/TruncatedSourceError.h"

#include <algorithm>

namespace morvane {

namespace {

// How far the data may fall short of a time and still count as reaching it, beyond the longest
// frame: the last frame's own length, which a container may give longer than its packet does
// (a phone's clock), and the rounding of times. Shorter losses are left to the runs' own
// length checks.
constexpr double slack = 0.25;

struct Reach {
    // From the file's start, and on its own timestamps.
    double fromStart = 0;
    double onTimestamps = 0;
    double frame = 0;
};

std::optional<Reach> reachOf(const std::optional<av::EdgePackets>& packets) {
    if (!packets)
        return std::nullopt;
    const std::optional<MediaExtent> extent =
        MediaExtent::fromEdgePackets(*packets, PacketEnd::presentation);
    if (!extent)
        return std::nullopt;
    return Reach{extent->end - packets->start, extent->end, std::max(extent->frame, extent->shown)};
}

} // namespace

std::optional<double> SourceDataEnd::read(const QString& path, const CancellationTokenPtr& token) {
    const std::optional<Reach> reach = reachOf(av::EdgePackets::readMedia(path, token));
    return reach ? std::optional(reach->fromStart) : std::nullopt;
}

std::optional<av::EdgePackets> SourceDataEnd::checkNow(const QString& path, double needed,
                                                       const CancellationTokenPtr& token) {
    std::optional<av::EdgePackets> packets = av::EdgePackets::readMedia(path, token);
    const std::optional<Reach> reach = reachOf(packets);
    // A length that ffprobe gives counts from the first packet in most containers and from time 0
    // in others (Matroska's segment duration): a file reaches a time taken from it when its data
    // does on either clock.
    const double furthest = reach ? std::max(reach->fromStart, reach->onTimestamps) : 0;
    if (reach && furthest + reach->frame + slack < needed)
        throw TruncatedSourceError(path, reach->fromStart);
    return packets;
}

QCoro::Task<std::optional<av::EdgePackets>> SourceDataEnd::check(QString path, double needed,
                                                                 CancellationTokenPtr token) {
    QCoro::Task<std::optional<av::EdgePackets>> reading =
        runOnWorker([path, needed, token] { return checkNow(path, needed, token); });
    std::optional<av::EdgePackets> packets = co_await std::move(reading);
    token->checkCancellation();
    co_return packets;
}

} // namespace morvane
