#pragma once

#include <QImage>
#include <QString>

namespace morvane::VideoMediaPictureCache {

// At most this many decoded pictures are kept; the least recently used goes first.
inline constexpr int capacity = 48;

// The picture of the file at `path` as VideoMediaPictureLoader decodes it, kept for the file's
// present version (its path and FileFacts identity): a changed file is decoded afresh. A file
// that cannot be read or decoded gives a null image (also remembered for that version).
//
// A picture not yet decoded is decoded on a worker, once per version, and a null image comes
// now; when it is there, effectLayerInputsChanged is posted, and the next call gives it. GUI
// thread.
QImage picture(const QString& path);

} // namespace morvane::VideoMediaPictureCache
