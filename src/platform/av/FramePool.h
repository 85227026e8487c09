#pragma once

#include <QImage>
#include <QSize>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace morvane::av {

// Pixel buffers for converted pictures, used again and again: an image taken from the pool gives
// its buffer back when its last copy goes, so that a reader playing at one size allocates nothing
// per frame once a few buffers are out. A buffer of a size no longer asked for is freed instead,
// and so is every buffer once the pool is closed. The buffers are mapped on their own
// (PictureMemory), so a freed one leaves the process at once. Any thread; the pool lives as long
// as one of its images does.
class FramePool : public std::enable_shared_from_this<FramePool> {
public:
    // Where the buffers lie: ordinary memory, or memory that the display server can map, for
    // pictures put on the screen without a copy (PictureMemory::allocateShareable).
    enum class Memory { ordinary, shareable };

    static std::shared_ptr<FramePool> create(Memory memory = Memory::ordinary);
    ~FramePool();
    FramePool(const FramePool&) = delete;
    FramePool& operator=(const FramePool&) = delete;

    // An image of this size and a 32-bit format whose pixels are not set; its rows start on
    // 64-byte boundaries, as the scaler's vector code wants.
    QImage take(QSize size, QImage::Format format = QImage::Format_RGBA8888);
    // Buffers allocated so far.
    std::int64_t allocations() const;
    // Frees the buffers kept for the next pictures, and from now on those whose images go: for
    // the pool's owner when it ends, while some of its pictures may stay on screen.
    void close();

private:
    struct Buffer;
    // The free buffers kept for the next pictures: enough for the frames a player has on their
    // way at once, without holding more than a few large ones.
    static constexpr std::size_t keptBuffers = 8;
    static constexpr qsizetype keptBytes = qsizetype(64) << 20;

    explicit FramePool(Memory memory) : memory(memory) {}
    static void release(void* buffer);
    void giveBack(Buffer* buffer);

    const Memory memory;
    mutable std::mutex mutex;
    // Guarded by `mutex`.
    std::vector<Buffer*> idle;
    qsizetype idleBytes = 0;
    QSize lastSize;
    std::int64_t allocated = 0;
    bool closed = false;
};

} // namespace morvane::av
