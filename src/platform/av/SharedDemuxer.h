#pragma once

#include "platform/av/AvHandles.h"

#include <cstdint>
#include <memory>

namespace morvane::av {

class PayloadSkippingInput;

// A demuxer of its own on the file a PayloadSkippingInput holds open: it reads the file's bytes
// at a position of its own (PayloadSkippingInput::peek), so that the file is not opened again and
// the input stands where it stood. Only the container's header is read, not its stream
// information. Lives no longer than the input.
class SharedDemuxer {
public:
    // Throws MediaError(cannotOpen).
    explicit SharedDemuxer(const PayloadSkippingInput& input);
    ~SharedDemuxer();
    SharedDemuxer(const SharedDemuxer&) = delete;
    SharedDemuxer& operator=(const SharedDemuxer&) = delete;

    AVFormatContext* format() const { return demuxer.get(); }

private:
    static int read(void* opaque, std::uint8_t* buffer, int size);
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence);

    const PayloadSkippingInput& input;
    std::int64_t position = 0;
    AVIOContext* io = nullptr;
    // Closed before its input goes.
    FormatContextPtr demuxer;
};

} // namespace morvane::av
