#pragma once

#include <QImage>
#include <QSize>
#include <QString>

struct heif_context;
struct heif_image_handle;

namespace morvane::HeifPicture {

// Whether the file at `path` is a HEIF container that can be read here (HEIC, HEIF, AVIF),
// told by its first bytes.
bool recognises(const QString& path);

// The primary picture of a HEIF file, its rotation and mirroring applied.
class Reader {
public:
    // Reads the file's header; `size()` is invalid when the file cannot be read.
    explicit Reader(const QString& path);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // The stored picture's size, upright.
    QSize size() const { return stored; }
    // The picture decoded (straight RGBA), scaled to `scaled` when that is valid and smaller; a
    // null image when decoding fails.
    QImage read(QSize scaled = {}) const;

private:
    heif_context* context = nullptr;
    heif_image_handle* primary = nullptr;
    QSize stored;
};

} // namespace morvane::HeifPicture
