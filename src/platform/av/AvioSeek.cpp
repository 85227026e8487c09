/*
 * Works out seek results by arithmetic alone, ignoring the AVSEEK_FORCE bit.
 */
#include "platform/av/AvioSeek.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

#include <cerrno>
#include <cstdio>

namespace morvane::av::AvioSeek {

std::int64_t target(std::int64_t position, std::int64_t size, std::int64_t offset, int whence) {
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return size;
    case SEEK_SET:
        break;
    case SEEK_CUR:
        offset += position;
        break;
    case SEEK_END:
        offset += size;
        break;
    default:
        return AVERROR(EINVAL);
    }
    // Only places before the file's start are refused: in 100 bytes, SEEK_END with -10 gives 90,
    // and +10 gives 110.
    return offset < 0 ? AVERROR(EINVAL) : offset;
}

bool asksSize(int whence) {
    return (whence & ~AVSEEK_FORCE) == AVSEEK_SIZE;
}

} // namespace morvane::av::AvioSeek
