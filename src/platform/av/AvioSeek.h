#pragma once

#include <cstdint>

namespace morvane::av::AvioSeek {

// Where the seek callback of an AVIOContext reading a file of `size` bytes at `position` leads
// when asked for `offset` with `whence`: the new position, the size for AVSEEK_SIZE (the position
// stays), or an AVERROR.
std::int64_t target(std::int64_t position, std::int64_t size, std::int64_t offset, int whence);

// Whether `whence` asks for the size only.
bool asksSize(int whence);

} // namespace morvane::av::AvioSeek
