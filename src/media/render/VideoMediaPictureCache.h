#pragma once

#include <QImage>
#include <QString>

namespace morvane::VideoMediaPictureCache {

// At most this many decoded pictures are kept; the least recently used goes first.
inline constexpr int capacity = 48;

// The picture of the file at `path` as VideoMediaPictureLoader decodes it, kept for the file's
// present version (its path and FileFacts identity): a changed file is decoded afresh. A file
// that cannot be read or decoded gives a null image (also remembered for that version). Any
// thread; a miss decodes on the calling thread.
QImage picture(const QString& path);

} // namespace morvane::VideoMediaPictureCache
