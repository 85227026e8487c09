#include "platform/image/FastPng.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>

namespace morvane::image {

QByteArray fastPng(const QImage& picture) {
    if (picture.isNull())
        return {};
    // Adaptive filtering tries five filters on every row and costs most of the encoding; the
    // pictures written here are mostly flat, where it gains little.
    const bool grey = picture.format() == QImage::Format_Grayscale8;
    const QImage rows = grey ? picture : picture.convertToFormat(QImage::Format_RGBA8888);
    QByteArray data;
    png_structp encoder = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = encoder ? png_create_info_struct(encoder) : nullptr;
    if (!info) {
        png_destroy_write_struct(&encoder, nullptr);
        return {};
    }
    // libpng reports errors by jumping back here; no object is made between here and the rows.
    if (setjmp(png_jmpbuf(encoder))) {
        png_destroy_write_struct(&encoder, &info);
        return {};
    }
    png_set_write_fn(
        encoder, &data,
        [](png_structp writer, png_bytep bytes, png_size_t length) {
            static_cast<QByteArray*>(png_get_io_ptr(writer))
                ->append(reinterpret_cast<const char*>(bytes), qsizetype(length));
        },
        nullptr);
    png_set_IHDR(encoder, info, png_uint_32(rows.width()), png_uint_32(rows.height()), 8,
                 grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(encoder, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(encoder, 1);
    png_set_compression_strategy(encoder, Z_RLE);
    png_write_info(encoder, info);
    for (int y = 0; y < rows.height(); ++y)
        png_write_row(encoder, rows.constScanLine(y));
    png_write_end(encoder, nullptr);
    png_destroy_write_struct(&encoder, &info);
    return data;
}

} // namespace morvane::image
