#include "platform/av/PictureMemory.h"

#include <malloc.h>

namespace morvane::av::PictureMemory {

namespace {

constexpr int separatelyMappedBytes = 128 * 1024;

} // namespace

void returnFreedPictures() {
    mallopt(M_MMAP_THRESHOLD, separatelyMappedBytes);
}

} // namespace morvane::av::PictureMemory
