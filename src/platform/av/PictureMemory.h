#pragma once

namespace morvane::av::PictureMemory {

// Makes the memory of decoded and converted pictures go back to the system when they are freed.
// A 4K picture is a block of megabytes, and a decoder holds dozens of them across its threads;
// glibc's heap keeps freed blocks below its moving mapping threshold in its arenas, so a reader
// that played 4K would leave its pictures' memory with the process. From 128 KiB up every block
// is mapped on its own and unmapped when freed; the decoders and the pools reuse their pictures
// while they play, so this costs nothing per frame. Called once at start-up, before any thread
// starts.
void returnFreedPictures();

} // namespace morvane::av::PictureMemory
