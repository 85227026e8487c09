/*
 * Maps each picture buffer from the kernel on its own, either as private memory or through a
 * memfd, and keeps a table of the memfd blocks under one mutex. allocateShareable enters a block
 * there, release takes it out, and the two lookups in between answer from the table alone. Plain
 * blocks are in no table, which is how release tells the two kinds apart.
 */
#include "platform/av/PictureMemory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <new>

namespace morvane::av::PictureMemory {
namespace {

// Set before any thread allocates, so that every thread shares the main heap.
[[maybe_unused]] const bool oneHeapArena = [] {
    mallopt(M_ARENA_MAX, 1);
    return true;
}();

struct Shared {
    int descriptor;
    std::size_t bytes;
    std::uint64_t serial;
};

// The shareable blocks by their start address.
struct SharedBlocks {
    std::mutex mutex;
    std::map<std::uintptr_t, Shared> blocks;
    std::uint64_t lastSerial = 0;
};

// Never destroyed: blocks may be released while the process ends.
SharedBlocks& sharedBlocks() {
    static auto* registry = new SharedBlocks;
    return *registry;
}

} // namespace

void* allocate(std::size_t bytes) {
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        throw std::bad_alloc();
    return block;
}

void* allocateShareable(std::size_t bytes) {
    const int descriptor = memfd_create("morvane-picture", MFD_CLOEXEC);
    if (descriptor < 0)
        throw std::bad_alloc();
    // A new memfd is empty, and touching mapped pages past its end raises SIGBUS, so it gets its
    // size before it is mapped.
    void* block = ftruncate(descriptor, off_t(bytes)) == 0
                      ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0)
                      : MAP_FAILED;
    if (block == MAP_FAILED) {
        close(descriptor);
        throw std::bad_alloc();
    }
    SharedBlocks& registry = sharedBlocks();
    std::lock_guard lock(registry.mutex);
    // The serial is raised under the same lock, so no two blocks share one. The first is 1, so the
    // default 0 of a SharedBlock matches none.
    registry.blocks[reinterpret_cast<std::uintptr_t>(block)] = {descriptor, bytes,
                                                                ++registry.lastSerial};
    return block;
}

void release(void* block, std::size_t bytes) {
    if (!block)
        return;
    int descriptor = -1;
    {
        SharedBlocks& registry = sharedBlocks();
        std::lock_guard lock(registry.mutex);
        if (const auto found = registry.blocks.find(reinterpret_cast<std::uintptr_t>(block));
            found != registry.blocks.end()) {
            descriptor = found->second.descriptor;
            registry.blocks.erase(found);
        }
    }
    // The entry is gone before the range is unmapped: once it is free, another thread may get the
    // same address, and erasing then would remove that thread's new entry.
    munmap(block, bytes);
    if (descriptor >= 0)
        close(descriptor);
}

std::optional<SharedBlock> sharedBlock(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    SharedBlocks& registry = sharedBlocks();
    std::lock_guard lock(registry.mutex);
    // The first block that starts after the address; only the one before it can hold the address.
    // For a block at 4096 of 8192 bytes, address 6096 gives offset 2000, while 12288 gives 8192
    // and is outside.
    auto found = registry.blocks.upper_bound(at);
    if (found == registry.blocks.begin())
        return std::nullopt;
    --found;
    if (at - found->first >= found->second.bytes)
        return std::nullopt;
    return SharedBlock{found->second.descriptor, found->second.bytes, at - found->first,
                       found->second.serial};
}

bool holdsSharedBlock(std::uint64_t serial) {
    SharedBlocks& registry = sharedBlocks();
    std::lock_guard lock(registry.mutex);
    return std::any_of(registry.blocks.begin(), registry.blocks.end(),
                       [serial](const auto& entry) { return entry.second.serial == serial; });
}

void returnFreedPictures() {
    malloc_trim(0);
}

} // namespace morvane::av::PictureMemory
