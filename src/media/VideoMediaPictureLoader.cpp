#include "media/VideoMediaPictureLoader.h"

#include "media/VideoMediaError.h"
#include "platform/image/HeifPicture.h"

#include <QFileInfo>
#include <QImageIOHandler>
#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace morvane::VideoMediaPictureLoader {

namespace {

bool takes(const QSize& stored) {
    return stored.isValid() && stored.width() >= 1 && stored.height() >= 1 &&
           stored.width() <= maximumSide && stored.height() <= maximumSide &&
           qint64(stored.width()) * stored.height() <= maximumArea;
}

// The size a stored picture is decoded at, its longer side at most `side`; invalid when it is
// decoded as stored.
QSize decodedSize(const QSize& stored, int side) {
    const int longest = std::max(stored.width(), stored.height());
    if (longest <= side)
        return QSize();
    const double scale = double(side) / longest;
    return QSize(std::max(1, int(std::lround(stored.width() * scale))),
                 std::max(1, int(std::lround(stored.height() * scale))));
}

} // namespace

Picture loadImage(const QString& path, int decodedSide) {
    const VideoMediaError refused(VideoMediaError::Case::invalidImage, QFileInfo(path).fileName());
    if (path.isEmpty() || !QFileInfo(path).isFile())
        throw refused;
    QImage image;
    QSize upright;
    if (HeifPicture::recognises(path)) {
        // The header alone first, as below; the size is upright already.
        const HeifPicture::Reader reader(path);
        upright = reader.size();
        if (!takes(upright))
            throw refused;
        image = reader.read(decodedSize(upright, decodedSide));
    } else {
        QImageReader reader(path);
        reader.setDecideFormatFromContent(true);
        // The header alone: nothing is decoded for a picture too large to take.
        const QSize stored = reader.size();
        if (!takes(stored))
            throw refused;
        reader.setAutoTransform(true);
        reader.setScaledSize(decodedSize(stored, decodedSide));
        // Readers that cannot scale while decoding hold the whole picture first (4 bytes a
        // pixel); Qt's default limit of 256 MiB would refuse large photos.
        reader.setAllocationLimit(int(qint64(stored.width()) * stored.height() * 4 / (1 << 20)) +
                                  64);
        image = reader.read();
        const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
        upright = turned ? stored.transposed() : stored;
    }
    if (image.isNull())
        throw refused;
    return {image.convertToFormat(QImage::Format_RGBA8888_Premultiplied), upright};
}

} // namespace morvane::VideoMediaPictureLoader
