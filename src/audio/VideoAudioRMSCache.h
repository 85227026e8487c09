#pragma once

#include "audio/VideoAudioRMS.h"

#include <QString>

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

namespace morvane {

// Level curves measured in this process, by the key of their analysis: at most 8 curves and
// 16 MiB of levels (4 bytes a level); the least recently used go first. Safe for concurrent use.
class VideoAudioRMSCache {
public:
    static constexpr std::size_t countLimit = 8;
    static constexpr std::int64_t costLimit = 16'777'216;

    // The process's one cache.
    static VideoAudioRMSCache& shared();

    std::optional<VideoAudioRMS> find(const QString& key);
    void store(const QString& key, VideoAudioRMS rms);

private:
    struct Entry {
        QString key;
        std::shared_ptr<const VideoAudioRMS> rms;
        std::int64_t cost = 0;
    };

    std::mutex mutex;
    // Most recently used first.
    std::list<Entry> entries;
    std::int64_t totalCost = 0;
};

} // namespace morvane
