#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace morvane::VideoMediaPictureLoader {

// The largest side and area a stored picture may have, and the longest side it is decoded at.
inline constexpr int maximumSide = 32768;
inline constexpr qint64 maximumArea = 134217728;
inline constexpr int maximumDecodedSide = 4096;
// The longest side a probe decodes a picture at to learn that it decodes: readers that scale
// while decoding (JPEG's) then skip most of the work for a large photo.
inline constexpr int probedSide = 256;

struct Picture {
    // Premultiplied RGBA, upright, its longer side at most maximumDecodedSide.
    QImage image;
    // The stored picture's size, upright.
    QSize size;
};

// Decodes the picture file at `path`, recognised by its content (the formats of Qt and its
// plugins, and HEIC, HEIF and AVIF): the stored size is read first and must lie within
// maximumSide a side and maximumArea pixels; then the picture is decoded scaled down to
// `decodedSide` on its longer side, with its orientation (or rotation and mirroring) applied.
// Throws VideoMediaError::invalidImage with the file's name for a missing or unreadable file,
// sizes out of range or a failed decode. Blocks while it reads: call it off the GUI thread.
Picture loadImage(const QString& path, int decodedSide = maximumDecodedSide);

} // namespace morvane::VideoMediaPictureLoader
