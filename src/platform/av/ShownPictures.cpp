#include "platform/av/ShownPictures.h"

#include "platform/av/PacketIndex.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace morvane::av::ShownPictures {

namespace {

struct Kept {
    // Weak: a kept picture never keeps an index alive, and one whose index is gone is never
    // taken for a new index that happens to lie at the same address.
    std::weak_ptr<const PacketIndex> index;
    std::size_t frame = 0;
    FramePtr picture;
    std::size_t bytes = 0;
    // The mark when the frame was kept first, and the thread that kept it.
    std::uint64_t first = 0;
    std::thread::id keeper;

    bool isOf(const PacketIndex* wanted) const {
        const std::shared_ptr<const PacketIndex> alive = index.lock();
        return alive && alive.get() == wanted;
    }
    bool isFor(const PacketIndex* wanted, std::size_t number) const {
        return frame == number && isOf(wanted);
    }
};

// The memory a picture holds: its buffers, shared with the decoder while it refers to them.
std::size_t bytesOf(const AVFrame& picture) {
    std::size_t bytes = 0;
    for (const AVBufferRef* buffer : picture.buf)
        if (buffer)
            bytes += buffer->size;
    for (int i = 0; i < picture.nb_extended_buf; ++i)
        bytes += picture.extended_buf[i]->size;
    return bytes;
}

struct Store {
    // Guards `kept` and `count`.
    std::mutex mutex;
    // The newest first.
    std::deque<Kept> kept;
    // The pictures kept so far.
    std::uint64_t count = 0;
};

Store& store() {
    // Never destroyed: readers may let pictures go while the program ends.
    static Store* const instance = new Store;
    return *instance;
}

// Moves the entries `leaving` picks into `dropped`, so that their pictures go back to their
// decoders' pools outside the lock.
template <typename Leaving>
void drop(std::deque<Kept>& kept, std::deque<Kept>& dropped, Leaving leaving) {
    const auto gone = std::stable_partition(kept.begin(), kept.end(),
                                            [&](const Kept& entry) { return !leaving(entry); });
    std::move(gone, kept.end(), std::back_inserter(dropped));
    kept.erase(gone, kept.end());
}

// Keeps the newest pictures within the limits, the oldest going first: so many a file, so many
// files, so much memory; pictures of files that are gone go too.
void trim(std::deque<Kept>& kept, std::deque<Kept>& dropped) {
    std::vector<std::pair<const PacketIndex*, std::size_t>> counts;
    std::size_t bytes = 0;
    bool full = false;
    std::deque<Kept> staying;
    for (Kept& entry : kept) {
        const std::shared_ptr<const PacketIndex> alive = entry.index.lock();
        auto file = std::find_if(counts.begin(), counts.end(),
                                 [&](const auto& count) { return count.first == alive.get(); });
        if (alive && file == counts.end() && counts.size() < files)
            file = counts.insert(counts.end(), {alive.get(), 0});
        full = full || bytes + entry.bytes > budgetBytes;
        const bool stays = alive && file != counts.end() && file->second < picturesPerFile && !full;
        if (stays) {
            ++file->second;
            bytes += entry.bytes;
        }
        (stays ? staying : dropped).push_back(std::move(entry));
    }
    kept.swap(staying);
}

} // namespace

void keep(const std::shared_ptr<const PacketIndex>& index, std::size_t frame,
          const AVFrame& picture) {
    if (!index)
        return;
    FramePtr copy(av_frame_clone(&picture));
    if (!copy)
        return;
    const std::size_t bytes = bytesOf(*copy);
    Store& shared = store();
    std::deque<Kept> dropped;
    {
        const std::lock_guard lock(shared.mutex);
        auto& kept = shared.kept;
        Kept entry{index, frame,          std::move(copy),
                   bytes, ++shared.count, std::this_thread::get_id()};
        const auto again = std::find_if(kept.begin(), kept.end(), [&](const Kept& each) {
            return each.isFor(index.get(), frame);
        });
        if (again != kept.end()) {
            entry.first = again->first;
            entry.keeper = again->keeper;
            dropped.push_back(std::move(*again));
            kept.erase(again);
        }
        kept.push_front(std::move(entry));
        trim(kept, dropped);
    }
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

std::uint64_t mark() {
    Store& shared = store();
    const std::lock_guard lock(shared.mutex);
    return shared.count;
}

void letGoKeptAfter(std::uint64_t mark) {
    const std::thread::id self = std::this_thread::get_id();
    Store& shared = store();
    std::deque<Kept> dropped;
    const std::lock_guard lock(shared.mutex);
    drop(shared.kept, dropped,
         [&](const Kept& entry) { return entry.first > mark && entry.keeper == self; });
}

void clear() {
    std::deque<Kept> dropped;
    Store& shared = store();
    const std::lock_guard lock(shared.mutex);
    dropped.swap(shared.kept);
}

} // namespace morvane::av::ShownPictures
