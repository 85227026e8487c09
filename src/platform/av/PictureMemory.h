#pragma once

namespace morvane::av::PictureMemory {

// Gives the memory of freed pictures back to the system. A 4K picture is a block of megabytes,
// and a decoder holds dozens of them across its threads; glibc's heap keeps freed blocks in its
// arenas, so a reader that played 4K would leave its pictures' memory with the process. Called
// when the decoders of a playing item end; it walks the heap once, so never per frame (mapping
// every large block on its own instead would make each picture a compositor copies cost page
// faults).
void returnFreedPictures();

} // namespace morvane::av::PictureMemory
