#include "platform/av/PacketIndex.h"

#include "platform/FileFacts.h"
#include "platform/av/AvHandles.h"
#include "platform/av/MediaError.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

namespace morvane::av {
namespace {

using CacheKey = std::tuple<QString, std::uint64_t, std::uint64_t, std::int64_t, double, int>;

std::mutex cacheMutex;
std::map<CacheKey, std::shared_ptr<const PacketIndex>> cache;

std::shared_ptr<const PacketIndex> read(const QString& path, int streamIndex) {
    AVFormatContext* raw = nullptr;
    const QByteArray name = path.toUtf8();
    if (const int code = avformat_open_input(&raw, name.constData(), nullptr, nullptr); code < 0)
        throw MediaError(MediaError::Case::cannotOpen, path, MediaError::ffmpegText(code));
    FormatContextPtr format(raw);
    if (const int code = avformat_find_stream_info(format.get(), nullptr); code < 0)
        throw MediaError(MediaError::Case::cannotOpen, path, MediaError::ffmpegText(code));
    if (streamIndex < 0 || streamIndex >= int(format->nb_streams))
        throw MediaError(MediaError::Case::noVideoTrack, path);
    for (unsigned i = 0; i < format->nb_streams; ++i)
        format->streams[i]->discard = int(i) == streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    const AVStream* stream = format->streams[streamIndex];

    std::vector<PacketIndex::Entry> entries;
    PacketPtr packet(av_packet_alloc());
    int code = 0;
    while ((code = av_read_frame(format.get(), packet.get())) >= 0) {
        if (packet->stream_index == streamIndex && packet->pts != AV_NOPTS_VALUE &&
            !(packet->flags & AV_PKT_FLAG_DISCARD))
            entries.push_back(
                {packet->pts, packet->duration, bool(packet->flags & AV_PKT_FLAG_KEY)});
        av_packet_unref(packet.get());
    }
    if (code != AVERROR_EOF)
        throw MediaError(MediaError::Case::decodingFailed, path, MediaError::ffmpegText(code));
    return std::make_shared<const PacketIndex>(stream->time_base, std::move(entries));
}

} // namespace

PacketIndex::PacketIndex(AVRational timeBase, std::vector<Entry> entries)
    : base(timeBase), frames(std::move(entries)) {
    std::stable_sort(frames.begin(), frames.end(),
                     [](const Entry& a, const Entry& b) { return a.pts < b.pts; });
}

std::shared_ptr<const PacketIndex> PacketIndex::load(const QString& path, int streamIndex) {
    const auto facts = FileFacts::read(path);
    if (!facts)
        throw MediaError(MediaError::Case::cannotOpen, path);
    const CacheKey key{facts->resolvedPath,
                       facts->device,
                       facts->inode,
                       facts->size,
                       facts->modificationTime.value_or(0),
                       streamIndex};
    {
        std::lock_guard lock(cacheMutex);
        if (const auto found = cache.find(key); found != cache.end())
            return found->second;
    }
    auto index = read(path, streamIndex);
    std::lock_guard lock(cacheMutex);
    return cache.emplace(key, std::move(index)).first->second;
}

std::int64_t PacketIndex::streamTime(double seconds) const {
    const double units = seconds * double(base.den) / double(base.num);
    const double nearest = std::round(units);
    if (std::abs(units - nearest) < 1e-3)
        return std::int64_t(nearest);
    return std::int64_t(std::floor(units));
}

double PacketIndex::seconds(std::int64_t pts) const {
    return double(pts) * double(base.num) / double(base.den);
}

std::int64_t PacketIndex::frameEnd(std::size_t i) const {
    if (i + 1 < frames.size())
        return frames[i + 1].pts;
    return frames[i].pts + std::max<std::int64_t>(frames[i].duration, 1);
}

std::optional<std::size_t> PacketIndex::frameAt(std::int64_t streamTime) const {
    const auto after =
        std::upper_bound(frames.begin(), frames.end(), streamTime,
                         [](std::int64_t t, const Entry& entry) { return t < entry.pts; });
    if (after == frames.begin())
        return std::nullopt;
    const std::size_t i = std::size_t(after - frames.begin()) - 1;
    if (streamTime >= frameEnd(i))
        return std::nullopt;
    return i;
}

std::size_t PacketIndex::firstFrameAtOrAfter(std::int64_t streamTime) const {
    return std::size_t(
        std::lower_bound(frames.begin(), frames.end(), streamTime,
                         [](const Entry& entry, std::int64_t t) { return entry.pts < t; }) -
        frames.begin());
}

std::size_t PacketIndex::keyFrameAtOrBefore(std::size_t i) const {
    for (std::size_t k = std::min(i, frames.size() - 1) + 1; k-- > 0;)
        if (frames[k].key)
            return k;
    return 0;
}

} // namespace morvane::av
