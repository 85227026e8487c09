#include "media/VideoMediaPictureLoader.h"

#include "media/VideoMediaError.h"

#include <QFileInfo>
#include <QImageIOHandler>
#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace morvane::VideoMediaPictureLoader {

Picture loadImage(const QString& path) {
    const VideoMediaError refused(VideoMediaError::Case::invalidImage, QFileInfo(path).fileName());
    if (path.isEmpty() || !QFileInfo(path).isFile())
        throw refused;
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    // The header alone: nothing is decoded for a picture too large to take.
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.width() < 1 || stored.height() < 1 ||
        stored.width() > maximumSide || stored.height() > maximumSide ||
        qint64(stored.width()) * stored.height() > maximumArea)
        throw refused;
    reader.setAutoTransform(true);
    const int longest = std::max(stored.width(), stored.height());
    if (longest > maximumDecodedSide) {
        const double scale = double(maximumDecodedSide) / longest;
        reader.setScaledSize(QSize(std::max(1, int(std::lround(stored.width() * scale))),
                                   std::max(1, int(std::lround(stored.height() * scale)))));
    }
    // Readers that cannot scale while decoding hold the whole picture first (4 bytes a pixel);
    // Qt's default limit of 256 MiB would refuse large photos.
    reader.setAllocationLimit(int(qint64(stored.width()) * stored.height() * 4 / (1 << 20)) + 64);
    const QImage image = reader.read();
    if (image.isNull())
        throw refused;
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    return {image.convertToFormat(QImage::Format_RGBA8888_Premultiplied),
            turned ? stored.transposed() : stored};
}

} // namespace morvane::VideoMediaPictureLoader
