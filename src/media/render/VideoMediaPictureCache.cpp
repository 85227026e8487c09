/*
 * Keeps decoded pictures in one process-wide list ordered by latest use, so drawing code can ask
 * for a picture without waiting for its decoding. A lookup compares file identities: a hit moves
 * the entry to the front, a miss stores a null placeholder and starts a coroutine that decodes on
 * a worker. When that ends, the placeholder gives way to the result and a notification tells
 * listeners to ask again.
 */
#include "media/render/VideoMediaPictureCache.h"

#include "media/VideoMediaError.h"
#include "media/VideoMediaPictureLoader.h"
#include "platform/FileFacts.h"
#include "platform/NotificationCenter.h"
#include "platform/WorkerTask.h"
#include "render/EffectLayer.h"

#include <QCoroTask>

#include <list>
#include <utility>

namespace morvane::VideoMediaPictureCache {

namespace {

struct Entry {
    FileFacts::Identity identity;
    // Null while decoding, and for a file that cannot be decoded.
    QImage picture;
};

// The most recently used entry stands first. GUI thread.
std::list<Entry>& entries() {
    static std::list<Entry> shared;
    return shared;
}

void keep(Entry entry) {
    std::list<Entry>& cache = entries();
    cache.push_front(std::move(entry));
    while (cache.size() > std::size_t(capacity))
        cache.pop_back();
}

QCoro::Task<void> decode(QString path, FileFacts::Identity identity) {
    QImage decoded;
    try {
        QCoro::Task<QImage> loading =
            runOnWorker([path] { return VideoMediaPictureLoader::loadImage(path).image; });
        decoded = co_await std::move(loading);
    } catch (const VideoMediaError&) {
    }
    // The list may have changed during the wait: the placeholder can have moved or been evicted,
    // so it is searched for anew.
    std::list<Entry>& cache = entries();
    for (auto entry = cache.begin(); entry != cache.end(); ++entry)
        if (entry->identity == identity) {
            cache.erase(entry);
            break;
        }
    keep({identity, std::move(decoded)});
    NotificationCenter::defaultCenter().post(effectLayerInputsChanged);
}

} // namespace

QImage picture(const QString& path) {
    const std::optional<FileFacts> facts = FileFacts::read(path);
    if (!facts)
        return QImage();
    const FileFacts::Identity identity = facts->identity();
    std::list<Entry>& cache = entries();
    for (auto entry = cache.begin(); entry != cache.end(); ++entry)
        if (entry->identity == identity) {
            cache.splice(cache.begin(), cache, entry);
            return entry->picture;
        }
    // The placeholder goes in before decoding starts, so calls made meanwhile find it and don't
    // start a second decode.
    keep({identity, QImage()});
    decode(path, identity);
    return QImage();
}

} // namespace morvane::VideoMediaPictureCache
