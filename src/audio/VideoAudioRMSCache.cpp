/*
 * Keeps recent level curves in a list ordered by use, with one mutex guarding the list and its
 * running cost. find moves a hit to the front, and store evicts from the back.
 */
#include "audio/VideoAudioRMSCache.h"

#include <algorithm>

namespace morvane {

VideoAudioRMSCache& VideoAudioRMSCache::shared() {
    static VideoAudioRMSCache cache;
    return cache;
}

std::optional<VideoAudioRMS> VideoAudioRMSCache::find(const QString& key) {
    const std::lock_guard lock(mutex);
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [&](const Entry& entry) { return entry.key == key; });
    if (found == entries.end())
        return std::nullopt;
    // Splicing relinks the node without invalidating `found`, so it can still be read below.
    entries.splice(entries.begin(), entries, found);
    return *found->rms;
}

void VideoAudioRMSCache::store(const QString& key, VideoAudioRMS rms) {
    const std::int64_t cost = 4 * std::int64_t(rms.levels.size());
    // Allocated before locking, to keep the lock short.
    auto shared = std::make_shared<const VideoAudioRMS>(std::move(rms));
    const std::lock_guard lock(mutex);
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [&](const Entry& entry) { return entry.key == key; });
    if (found != entries.end()) {
        totalCost -= found->cost;
        entries.erase(found);
    }
    entries.push_front({key, std::move(shared), cost});
    totalCost += cost;
    // Two curves of 3,000,000 levels cost 24,000,000 bytes together, so the older one goes.
    while (!entries.empty() && (entries.size() > countLimit || totalCost > costLimit)) {
        totalCost -= entries.back().cost;
        entries.pop_back();
    }
}

} // namespace morvane
