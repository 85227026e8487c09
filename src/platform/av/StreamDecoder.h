#pragma once

#include "platform/av/AvHandles.h"

#include <QString>

namespace morvane::av {

// A file opened for decoding one of its streams: the demuxer reads only that stream, and the
// decoder is set up with the stream's parameters and time base. Throws MediaError.
struct StreamDecoder {
    FormatContextPtr format;
    CodecContextPtr decoder;

    // threadCount 0 lets the decoder choose; 1 decodes on the calling thread only.
    static StreamDecoder open(const QString& path, int streamIndex, int threadCount);
};

} // namespace morvane::av
