#include "platform/av/ShownPictures.h"

#include "platform/av/PacketIndex.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <mutex>

namespace morvane::av::ShownPictures {

namespace {

struct Kept {
    // Weak: a kept picture never keeps an index alive, and one whose index is gone is never
    // taken for a new index that happens to lie at the same address.
    std::weak_ptr<const PacketIndex> index;
    std::size_t frame = 0;
    FramePtr picture;

    bool isFor(const PacketIndex* wanted, std::size_t number) const {
        if (frame != number)
            return false;
        const std::shared_ptr<const PacketIndex> alive = index.lock();
        return alive && alive.get() == wanted;
    }
};

struct Store {
    std::mutex mutex;
    // The newest first.
    std::deque<Kept> kept;
};

Store& store() {
    // Never destroyed: readers may let pictures go while the program ends.
    static Store* const instance = new Store;
    return *instance;
}

} // namespace

void keep(const std::shared_ptr<const PacketIndex>& index, std::size_t frame,
          const AVFrame& picture) {
    if (!index)
        return;
    FramePtr copy(av_frame_clone(&picture));
    if (!copy)
        return;
    Store& shared = store();
    std::deque<Kept> dropped;
    {
        const std::lock_guard lock(shared.mutex);
        auto& kept = shared.kept;
        const auto stale = std::remove_if(kept.begin(), kept.end(), [&](const Kept& entry) {
            return entry.index.expired() || entry.isFor(index.get(), frame);
        });
        std::move(stale, kept.end(), std::back_inserter(dropped));
        kept.erase(stale, kept.end());
        kept.push_front({index, frame, std::move(copy)});
        while (kept.size() > capacity) {
            dropped.push_back(std::move(kept.back()));
            kept.pop_back();
        }
    }
    // The pictures go back to their decoders' pools outside the lock.
}

FramePtr find(const std::shared_ptr<const PacketIndex>& index, std::size_t frame) {
    if (!index)
        return nullptr;
    Store& shared = store();
    const std::lock_guard lock(shared.mutex);
    for (const Kept& entry : shared.kept)
        if (entry.isFor(index.get(), frame))
            return FramePtr(av_frame_clone(entry.picture.get()));
    return nullptr;
}

void clear() {
    std::deque<Kept> dropped;
    Store& shared = store();
    const std::lock_guard lock(shared.mutex);
    dropped.swap(shared.kept);
}

} // namespace morvane::av::ShownPictures
