#include "platform/av/PictureMemory.h"

#include <malloc.h>
#include <sys/mman.h>

#include <new>

namespace morvane::av::PictureMemory {
namespace {

// Set before any thread allocates, so that every thread shares the main heap.
[[maybe_unused]] const bool oneHeapArena = [] {
    mallopt(M_ARENA_MAX, 1);
    return true;
}();

} // namespace

void* allocate(std::size_t bytes) {
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        throw std::bad_alloc();
    return block;
}

void release(void* block, std::size_t bytes) {
    if (block)
        munmap(block, bytes);
}

void returnFreedPictures() {
    malloc_trim(0);
}

} // namespace morvane::av::PictureMemory
