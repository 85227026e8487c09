#pragma once

#include "platform/av/AvHandles.h"

#include <QString>

namespace morvane::av {

class RefusedPictureSize;

// A file opened for decoding one of its streams: the demuxer reads only that stream, and the
// decoder is set up with the stream's parameters and time base. Throws MediaError.
struct StreamDecoder {
    FormatContextPtr format;
    CodecContextPtr decoder;

    // threadCount 0 lets the decoder choose; 1 decodes on the calling thread only.
    static StreamDecoder open(const QString& path, int streamIndex, int threadCount);

    // The two halves of open(), for a file opened once and decoded stream by stream.
    // Opens `path` and reads its stream information; `refused` watches from before the call.
    // Throws MediaError(cannotOpen), or pictureTooLarge when FFmpeg refused a picture size.
    static FormatContextPtr openInput(const QString& path, const RefusedPictureSize& refused);
    // openInput() without the stream information: the container's header alone.
    static FormatContextPtr openHeader(const QString& path, const RefusedPictureSize& refused);
    // Has the demuxer of `format` read only stream `streamIndex` and opens a new decoder for it.
    // Throws MediaError(decodingFailed), or pictureTooLarge as openInput().
    static CodecContextPtr openDecoder(AVFormatContext& format, const QString& path,
                                       int streamIndex, int threadCount,
                                       const RefusedPictureSize& refused);
};

} // namespace morvane::av
