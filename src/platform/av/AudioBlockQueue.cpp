/*
 * A ring of blocks shared by one producer and one consumer. The producer alone moves `tail` and
 * the consumer alone moves `head`, each storing with release what the other loads with acquire.
 * The mutex serves only a producer that waits for room.
 */
#include "platform/av/AudioBlockQueue.h"

namespace morvane::av {

AudioBlockQueue::Block* AudioBlockQueue::slot() {
    const std::size_t at = tail.load(std::memory_order_relaxed);
    // One element stays empty, so that a full ring differs from an empty one: 25 elements hold 24
    // blocks.
    if ((at + 1) % blocks.size() == head.load(std::memory_order_acquire))
        return nullptr;
    return &blocks[at];
}

AudioBlockQueue::Block* AudioBlockQueue::waitForSlot(const std::function<bool()>& stopped) {
    std::unique_lock lock(waiting);
    Block* block = nullptr;
    freed.wait(lock, [&] { return stopped() || (block = slot()) != nullptr; });
    // Asked again, so that a stop wins over a free slot.
    return stopped() ? nullptr : block;
}

void AudioBlockQueue::interrupt(const std::function<void()>& change) {
    {
        std::lock_guard lock(waiting);
        change();
    }
    freed.notify_all();
}

void AudioBlockQueue::push() {
    const std::size_t at = tail.load(std::memory_order_relaxed);
    tail.store((at + 1) % blocks.size(), std::memory_order_release);
}

AudioBlockQueue::Block* AudioBlockQueue::front() {
    const std::size_t at = head.load(std::memory_order_relaxed);
    if (at == tail.load(std::memory_order_acquire))
        return nullptr;
    return &blocks[at];
}

void AudioBlockQueue::pop() {
    const std::size_t at = head.load(std::memory_order_relaxed);
    head.store((at + 1) % blocks.size(), std::memory_order_release);
    freed.notify_one();
}

std::size_t AudioBlockQueue::size() const {
    const std::size_t first = head.load(std::memory_order_acquire);
    const std::size_t last = tail.load(std::memory_order_acquire);
    // Adding the ring's size keeps the unsigned difference from wrapping: head 23 and tail 2 give
    // 4.
    return (last + blocks.size() - first) % blocks.size();
}

} // namespace morvane::av
