#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace morvane::av::PictureMemory {

// Memory for picture buffers: each block is mapped from the system on its own and unmapped when
// released, so that a pool's pictures leave the process as soon as the pool lets them go. glibc's
// heap would keep them: after the first large block it frees, it serves blocks of that size from
// its per-thread arenas and keeps the freed ones there (a 4K picture is a block of megabytes, and
// a decoder holds dozens of them across its threads). Mapping every large block instead would
// make each picture a compositor copies cost page faults, so only buffers that pools keep for
// their whole life come from here. Any thread.
//
// What the decoders still take from the heap (their tables per picture, packets) is freed when
// they end. glibc gives the free top of a thread's own arena back only once it outgrows twice the
// largest block freed so far, and malloc_trim leaves those tops alone, so every decoder thread
// shares the main heap (set when the process loads), whose free memory malloc_trim does give
// back: with an arena per few threads, the arenas the playing decoders had grown kept 50 to 90
// MiB after playing 4K on fifteen cores. The threads take small blocks from their own caches, and
// playing spends no more CPU on the one heap.

// A zero-filled block of at least `bytes`, aligned to the page. Throws std::bad_alloc.
void* allocate(std::size_t bytes);
// A block as `allocate` gives, in memory that another process can map: the display server reads
// a picture in it without a copy (X11SharedPictures). Its file descriptor is known to
// `sharedBlock` until the block is released. Throws std::bad_alloc.
void* allocateShareable(std::size_t bytes);
// Gives back a block from `allocate` or `allocateShareable` with the same size.
void release(void* block, std::size_t bytes);

// A shareable block, as `sharedBlock` finds it.
struct SharedBlock {
    // Valid while the block is not released; owned by the block.
    int descriptor = -1;
    std::size_t bytes = 0;
    // Where the address asked for lies in the block.
    std::size_t offset = 0;
    // Names this block among all blocks ever made, so that one made later at the same address is
    // told apart.
    std::uint64_t serial = 0;
};
// The shareable block that holds `address`, if any.
std::optional<SharedBlock> sharedBlock(const void* address);
// Whether the shareable block of this serial is not released yet.
bool holdsSharedBlock(std::uint64_t serial);

// Gives the heap's freed memory back to the system. Called when the decoders of a playing item
// end; it walks the heap once, so never per frame.
void returnFreedPictures();

} // namespace morvane::av::PictureMemory
