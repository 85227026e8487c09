/*
 * Tells HEIF-family files by their leading bytes and decodes the primary picture through libheif
 * into a QImage. The constructor opens the file and keeps the context and the primary handle, and
 * read() decodes anew from that handle on each call. The images it returns own their pixels and
 * may outlive the Reader. When opening fails, the handle stays null, the size stays invalid and
 * read() gives a null image.
 */
#include "platform/image/HeifPicture.h"

#include <QFile>

#include <libheif/heif.h>

#include <memory>

namespace morvane::HeifPicture {

bool recognises(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The first 12 bytes hold a box size, the "ftyp" tag and the major brand, four bytes each, so
    // a shorter file is turned down at once.
    const QByteArray start = file.read(64);
    return start.size() >= 12 &&
           heif_check_filetype(reinterpret_cast<const uint8_t*>(start.constData()),
                               int(start.size())) == heif_filetype_yes_supported;
}

Reader::Reader(const QString& path) : context(heif_context_alloc()) {
    if (!context)
        return;
    // The `||` stops at the first failure, so the handle is asked for only after the file has been
    // read.
    if (heif_context_read_from_file(context, QFile::encodeName(path).constData(), nullptr).code !=
            heif_error_Ok ||
        heif_context_get_primary_image_handle(context, &primary).code != heif_error_Ok)
        return;
    stored = QSize(heif_image_handle_get_width(primary), heif_image_handle_get_height(primary));
}

Reader::~Reader() {
    // The handle goes before the context it was taken from.
    if (primary)
        heif_image_handle_release(primary);
    if (context)
        heif_context_free(context);
}

QImage Reader::read(QSize scaled) const {
    if (!primary || stored.isEmpty())
        return QImage();
    heif_image* decoded = nullptr;
    if (heif_decode_image(primary, &decoded, heif_colorspace_RGB, heif_chroma_interleaved_RGBA,
                          nullptr)
            .code != heif_error_Ok)
        return QImage();
    // Frees the decoded picture on each return below.
    const std::unique_ptr<heif_image, decltype(&heif_image_release)> owned(decoded,
                                                                           &heif_image_release);
    int stride = 0;
    const uint8_t* pixels =
        heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(decoded, heif_channel_interleaved);
    const int height = heif_image_get_height(decoded, heif_channel_interleaved);
    if (!pixels || width < 1 || height < 1)
        return QImage();
    // A view of libheif's plane, copied before the plane goes.
    QImage image = QImage(pixels, width, height, stride, QImage::Format_RGBA8888).copy();
    if (scaled.isValid() && (scaled.width() < width || scaled.height() < height))
        image = image.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace morvane::HeifPicture
