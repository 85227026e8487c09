#include "platform/av/PictureMemory.h"

#include <malloc.h>

namespace morvane::av::PictureMemory {

void returnFreedPictures() {
    malloc_trim(0);
}

} // namespace morvane::av::PictureMemory
