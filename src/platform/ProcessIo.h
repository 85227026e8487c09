#pragma once

#include <cstdint>

namespace morvane::ProcessIo {

// Bytes this process has read through system calls so far, from any thread ("rchar" of
// /proc/self/io); -1 where the kernel does not tell. What the tests and benchmarks count when
// they hold a reading against the size of a file.
std::int64_t bytesRead();

} // namespace morvane::ProcessIo
