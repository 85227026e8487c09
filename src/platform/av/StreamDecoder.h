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
    // The rest of openInput() on a file openHeader() opened and nothing read since.
    static void readStreamInfo(AVFormatContext& format, const QString& path,
                               const RefusedPictureSize& refused);
    // Has the demuxer of `format` read only stream `streamIndex` and opens a new decoder for it.
    // Throws MediaError(decodingFailed), or pictureTooLarge as openInput().
    static CodecContextPtr openDecoder(AVFormatContext& format, const QString& path,
                                       int streamIndex, int threadCount,
                                       const RefusedPictureSize& refused);

    // Where the media's timeline starts, in units of `base`: the container's start (the first
    // time of its earliest stream), which the ffmpeg program's -ss and ffprobe's start_time
    // count from too. Every time the engine takes or gives counts from here, so a file whose
    // timestamps begin late (MPEG transport streams, Matroska written with an offset) starts at
    // 0 and a sound that starts before the picture keeps its place. 0 when the container has no
    // start.
    static std::int64_t mediaStart(const AVFormatContext& format, AVRational base);
};

} // namespace morvane::av
