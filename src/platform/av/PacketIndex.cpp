/*
 * Loads, shares and searches the frame times of a video stream. The first caller for a file and
 * stream leaves a null placeholder in a process-wide map and reads with the mutex released, while
 * others wait for its result or its failure. The constructor sorts the entries, and the binary
 * searches rely on that order. Times in seconds become ticks through streamTime() before a frame
 * is looked up.
 */
#include "platform/av/PacketIndex.h"

#include "platform/FileFacts.h"
#include "platform/av/MediaError.h"
#include "platform/av/PacketIndexReader.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>

namespace morvane::av {
namespace {

using CacheKey = std::pair<FileFacts::Identity, int>;

std::mutex cacheMutex;
// Null while the index is being read; its other callers wait on `cacheChanged`.
std::map<CacheKey, std::shared_ptr<const PacketIndex>> cache;
std::condition_variable cacheChanged;

} // namespace

PacketIndex::PacketIndex(AVRational timeBase, std::vector<Entry> entries,
                         std::optional<ReadableEnd> readableEnd, std::int64_t origin)
    : base(timeBase), start(origin), frames(std::move(entries)), packetsEnd(readableEnd) {
    // Stable, so that frames with equal pts keep the order they were given in.
    std::stable_sort(frames.begin(), frames.end(),
                     [](const Entry& a, const Entry& b) { return a.pts < b.pts; });
}

std::shared_ptr<const PacketIndex> PacketIndex::load(const QString& path, int streamIndex,
                                                     const CancellationTokenPtr& token) {
    return load(path, streamIndex, token, nullptr);
}

std::shared_ptr<const PacketIndex> PacketIndex::load(PayloadSkippingInput& input, int streamIndex,
                                                     const CancellationTokenPtr& token) {
    return load(input.path(), streamIndex, token, &input);
}

std::shared_ptr<const PacketIndex> PacketIndex::load(const QString& path, int streamIndex,
                                                     const CancellationTokenPtr& token,
                                                     PayloadSkippingInput* input) {
    const auto facts = FileFacts::read(path);
    if (!facts)
        throw MediaError(MediaError::Case::cannotOpen, path);
    const CacheKey key{facts->identity(), streamIndex};
    // A cancelled caller stops waiting for another caller's reading. Subscribed before the
    // lock is taken and ended after it is released: the action takes the lock itself.
    CancellationToken::Subscription waking;
    if (token)
        waking = token->onCancel([] {
            // Without the lock, the notification could fall between a waiter's cancellation check
            // and its wait, and be lost.
            std::lock_guard lock(cacheMutex);
            cacheChanged.notify_all();
        });
    {
        std::unique_lock lock(cacheMutex);
        // Each wake looks the key up afresh: a finished index is returned, a null one is waited
        // for again, and a key erased by a failed reading makes this caller the next reader.
        for (;;) {
            checkCancellation(token);
            const auto found = cache.find(key);
            if (found == cache.end())
                break;
            if (found->second)
                return found->second;
            cacheChanged.wait(lock);
        }
        // Claims the reading before the lock is released, so that no second caller starts one.
        cache.emplace(key, nullptr);
    }
    std::shared_ptr<const PacketIndex> index;
    try {
        index = input ? PacketIndexReader::read(*input, streamIndex, token)
                      : PacketIndexReader::read(path, streamIndex, token);
    } catch (...) {
        // Whoever waits reads the file itself.
        std::lock_guard lock(cacheMutex);
        cache.erase(key);
        cacheChanged.notify_all();
        throw;
    }
    std::lock_guard lock(cacheMutex);
    cache[key] = index;
    cacheChanged.notify_all();
    return index;
}

std::int64_t PacketIndex::streamTime(double seconds) const {
    const double units = seconds * double(base.den) / double(base.num);
    const double nearest = std::round(units);
    // Rounding errors must not cost a tick: at a time base of 1/30000, pts 1001 turned into
    // seconds and back may fall just under 1001, and flooring would give 1000, a time before that
    // frame.
    if (std::abs(units - nearest) < 1e-3)
        return std::int64_t(nearest) + start;
    // Otherwise the tick already begun: 0.1 s at 1/25 is 2.5 ticks, so tick 2.
    return std::int64_t(std::floor(units)) + start;
}

double PacketIndex::seconds(std::int64_t pts) const {
    return double(pts - start) * double(base.num) / double(base.den);
}

std::int64_t PacketIndex::frameEnd(std::size_t i) const {
    if (i + 1 < frames.size())
        return frames[i + 1].pts;
    // At least one tick, so that frameAt() can find a last frame stored without a duration.
    return frames[i].pts + std::max<std::int64_t>(frames[i].duration, 1);
}

// With the start at 0 and frames at 10, 20 and 30, each lasting 10, time 25 gives frame 1, time 5
// gives frame 0, and times -1 and 40 give none. Among frames of equal pts the last is found, as
// the earlier ones end where they begin.
std::optional<std::size_t> PacketIndex::frameAt(std::int64_t streamTime) const {
    const auto after =
        std::upper_bound(frames.begin(), frames.end(), streamTime,
                         [](std::int64_t t, const Entry& entry) { return t < entry.pts; });
    if (after == frames.begin())
        return streamTime >= start && !frames.empty() ? std::optional<std::size_t>(0)
                                                      : std::nullopt;
    const std::size_t i = std::size_t(after - frames.begin()) - 1;
    if (streamTime >= frameEnd(i))
        return std::nullopt;
    return i;
}

// Gives size() when every frame is earlier, so the result needs a check before it is used as an
// index; among equal pts it is the first.
std::size_t PacketIndex::firstFrameAtOrAfter(std::int64_t streamTime) const {
    return std::size_t(
        std::lower_bound(frames.begin(), frames.end(), streamTime,
                         [](const Entry& entry, std::int64_t t) { return entry.pts < t; }) -
        frames.begin());
}

std::size_t PacketIndex::keyFrameAtOrBefore(std::size_t i) const {
    // Needs a non-empty index; an i past the end counts as the last frame. The test comes before
    // the decrement, so the unsigned k visits frame 0 and stops there.
    for (std::size_t k = std::min(i, frames.size() - 1) + 1; k-- > 0;)
        if (frames[k].key)
            return k;
    return 0;
}

std::vector<double> PacketIndex::keyFrameTimes() const {
    std::vector<double> times;
    for (const Entry& entry : frames)
        if (entry.key)
            times.push_back(seconds(entry.pts));
    return times;
}

PacketIndex::ReadableEnd PacketIndex::readable() const {
    if (packetsEnd)
        return *packetsEnd;
    // Only this stream is known here, so both ends are the same.
    const double end = frames.empty() ? 0.0 : seconds(frameEnd(frames.size() - 1));
    return {end, end};
}

} // namespace morvane::av
