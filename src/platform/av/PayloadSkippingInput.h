#pragma once

#include "platform/av/AvHandles.h"

#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

namespace morvane::av {

// A file opened for libavformat through our own input, which can leave the packets' payloads
// unread: byte ranges named as payload are handed out as zeros without touching the disk, so a
// demuxer whose sample table already says where every packet lies and when it is shown (MP4,
// QuickTime) walks through all its packets at the cost of its headers. With nothing skipped it
// is a plain file input that decoders read through. Used by one thread at a time.
class PayloadSkippingInput {
public:
    // Opens and probes the file. Throws MediaError(cannotOpen).
    explicit PayloadSkippingInput(const QString& path);
    ~PayloadSkippingInput();
    PayloadSkippingInput(const PayloadSkippingInput&) = delete;
    PayloadSkippingInput& operator=(const PayloadSkippingInput&) = delete;

    const QString& path() const { return file; }
    AVFormatContext* format() const { return demuxer.get(); }
    std::int64_t size() const { return fileSize; }

    // From now on, reads inside these [begin, end) ranges give zeros instead of the file's bytes,
    // and reads go straight into the demuxer's packets without passing through the input's own
    // buffer. No ranges: every byte is read again, through the buffer.
    void skipPayloads(std::vector<std::pair<std::int64_t, std::int64_t>> ranges);
    // The file's own bytes at `at`, whatever is skipped (fewer at its end).
    QByteArray peek(std::int64_t at, int size) const;

private:
    static int readPacket(void* opaque, std::uint8_t* buffer, int size);
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence);
    int read(std::uint8_t* buffer, int size);
    void release();

    QString file;
    int descriptor = -1;
    std::int64_t fileSize = 0;
    std::int64_t position = 0;
    // Sorted, disjoint.
    std::vector<std::pair<std::int64_t, std::int64_t>> skipped;
    AVIOContext* input = nullptr;
    FormatContextPtr demuxer;
};

} // namespace morvane::av
