/*
 * Hands out images over recycled pixel buffers. Each image carries a release callback, so when its
 * last copy goes the buffer comes back through `release` to `giveBack`, which either parks it in
 * `idle` or frees it. The mutex guards only the bookkeeping; allocating and freeing a buffer's
 * pixels happen outside it, except in the destructor, which needs no lock.
 */
#include "platform/av/FramePool.h"

#include "platform/av/PictureMemory.h"

#include <algorithm>

namespace morvane::av {

struct FramePool::Buffer {
    uchar* pixels = nullptr;
    QSize size;
    qsizetype stride = 0;
    // While an image uses the buffer, it keeps the pool alive.
    std::shared_ptr<FramePool> owner;

    ~Buffer() { PictureMemory::release(pixels, std::size_t(bytes())); }
    qsizetype bytes() const { return stride * size.height(); }
};

std::shared_ptr<FramePool> FramePool::create(Memory memory) {
    return std::shared_ptr<FramePool>(new FramePool(memory));
}

FramePool::~FramePool() {
    for (Buffer* buffer : idle)
        delete buffer;
}

QImage FramePool::take(QSize size, QImage::Format format) {
    Buffer* buffer = nullptr;
    {
        std::lock_guard lock(mutex);
        lastSize = size;
        // The format plays no part in the match: every format served takes four bytes a pixel, so
        // size alone decides the layout.
        const auto found = std::find_if(idle.begin(), idle.end(),
                                        [size](const Buffer* kept) { return kept->size == size; });
        if (found != idle.end()) {
            buffer = *found;
            idle.erase(found);
            idleBytes -= buffer->bytes();
        } else {
            ++allocated;
        }
    }
    if (!buffer) {
        auto made = std::make_unique<Buffer>();
        made->size = size;
        // Rounds the row up to a multiple of 64 bytes: a width of 100 needs 400 bytes and gets
        // 448.
        made->stride = (qsizetype(size.width()) * 4 + 63) / 64 * 64;
        const auto bytes = std::size_t(made->bytes());
        made->pixels = static_cast<uchar*>(memory == Memory::shareable
                                               ? PictureMemory::allocateShareable(bytes)
                                               : PictureMemory::allocate(bytes));
        buffer = made.release();
    }
    // Set on every take and moved out in `release`, so idle buffers hold no reference; otherwise
    // the pool would keep itself alive through its own list.
    buffer->owner = shared_from_this();
    return QImage(buffer->pixels, size.width(), size.height(), buffer->stride, format,
                  &FramePool::release, buffer);
}

std::int64_t FramePool::allocations() const {
    std::lock_guard lock(mutex);
    return allocated;
}

void FramePool::close() {
    std::vector<Buffer*> freed;
    {
        std::lock_guard lock(mutex);
        closed = true;
        freed.swap(idle);
        idleBytes = 0;
    }
    for (Buffer* buffer : freed)
        delete buffer;
}

void FramePool::release(void* info) {
    auto* buffer = static_cast<Buffer*>(info);
    // The last image of a pool whose reader is gone ends the pool here.
    const std::shared_ptr<FramePool> pool = std::move(buffer->owner);
    pool->giveBack(buffer);
}

void FramePool::giveBack(Buffer* buffer) {
    {
        std::lock_guard lock(mutex);
        // Only the size asked for last is kept, so after a change of size the old buffers are
        // freed as their images go.
        if (!closed && buffer->size == lastSize && idle.size() < keptBuffers &&
            idleBytes + buffer->bytes() <= keptBytes) {
            idle.push_back(buffer);
            idleBytes += buffer->bytes();
            return;
        }
    }
    delete buffer;
}

} // namespace morvane::av
