#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace morvane::av {

// Blocks of the item's sound on their way from the decode thread (one producer) to the audio
// output thread (one consumer), without locks or allocation. Each block knows the timeline
// time of its first frame and the rate at which it plays, so that the consumer can tell which
// time it is handing to the device.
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

    // Producer: a free block to fill, or null when the queue is full.
    Block* slot();
    // Producer: hands the filled block over.
    void push();

    // Consumer: the oldest block, or null when the queue is empty.
    Block* front();
    // Consumer: releases the oldest block.
    void pop();

    std::size_t size() const;

private:
    std::array<Block, capacity + 1> blocks{};
    std::atomic<std::size_t> head{0};
    std::atomic<std::size_t> tail{0};
};

} // namespace morvane::av
