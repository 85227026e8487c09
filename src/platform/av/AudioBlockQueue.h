#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

namespace morvane::av {

// Blocks of the item's sound on their way from the decode thread (one producer) to the audio
// output thread (one consumer), without locks or allocation on the consumer's side. Each block
// knows the timeline time of its first frame and the rate at which it plays, so that the
// consumer can tell which time it is handing to the device. A producer facing a full queue
// sleeps until the consumer frees a block.
class AudioBlockQueue {
public:
    static constexpr std::int64_t blockFrames = 1024;
    static constexpr std::size_t capacity = 24;

    struct Block {
        float samples[blockFrames * 2];
        std::int64_t frames = 0;
        // Ticks of the item's timeline.
        std::int64_t time = 0;
        double rate = 1;
        // Blocks of an older epoch are dropped unheard.
        std::uint64_t epoch = 0;
    };

    // Producer: a free block to fill, waiting while the queue is full; null once `stopped`
    // holds. `stopped` is read under the queue's waiting lock: whoever makes it true does so
    // inside `interrupt`.
    Block* waitForSlot(const std::function<bool()>& stopped);
    // Runs `change` under the waiting lock, then wakes the producer.
    void interrupt(const std::function<void()>& change);
    // Producer: hands the filled block over.
    void push();

    // Consumer: the oldest block, or null when the queue is empty.
    Block* front();
    // Consumer: releases the oldest block and wakes the producer. It never takes the waiting
    // lock: a wake-up lost to a producer just going to sleep is made good by the next block freed,
    // which follows while blocks wait.
    void pop();

    std::size_t size() const;

private:
    // A free block, or null when the queue is full.
    Block* slot();

    std::array<Block, capacity + 1> blocks{};
    std::atomic<std::size_t> head{0};
    std::atomic<std::size_t> tail{0};
    std::mutex waiting;
    std::condition_variable freed;
};

} // namespace morvane::av
