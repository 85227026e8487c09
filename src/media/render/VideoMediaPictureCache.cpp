#include "media/render/VideoMediaPictureCache.h"

#include "media/VideoMediaError.h"
#include "media/VideoMediaPictureLoader.h"
#include "platform/FileFacts.h"

#include <QMutex>
#include <QMutexLocker>

#include <list>
#include <utility>

namespace morvane::VideoMediaPictureCache {

namespace {

struct Entry {
    FileFacts::Identity identity;
    QImage picture;
};

// Guarded by `mutex`; the most recently used entry stands first.
struct Store {
    QMutex mutex;
    std::list<Entry> entries;
};

Store& store() {
    static Store shared;
    return shared;
}

} // namespace

QImage picture(const QString& path) {
    const std::optional<FileFacts> facts = FileFacts::read(path);
    if (!facts)
        return QImage();
    const FileFacts::Identity identity = facts->identity();
    Store& cache = store();
    {
        const QMutexLocker lock(&cache.mutex);
        for (auto entry = cache.entries.begin(); entry != cache.entries.end(); ++entry)
            if (entry->identity == identity) {
                cache.entries.splice(cache.entries.begin(), cache.entries, entry);
                return entry->picture;
            }
    }
    // Decoded outside the lock: other pictures stay available meanwhile.
    QImage decoded;
    try {
        decoded = VideoMediaPictureLoader::loadImage(path).image;
    } catch (const VideoMediaError&) {
    }
    const QMutexLocker lock(&cache.mutex);
    cache.entries.push_front({identity, decoded});
    while (cache.entries.size() > std::size_t(capacity))
        cache.entries.pop_back();
    return decoded;
}

} // namespace morvane::VideoMediaPictureCache
