#include "media/VideoMediaComposition.h"

#include "media/VideoMediaError.h"
#include "media/VideoMediaPictureLoader.h"
#include "platform/av/MediaAsset.h"
#include "platform/av/MediaError.h"

#include <QFileInfo>
#include <QImageReader>

#include <cmath>

namespace morvane::VideoMediaComposition {

SourceInfo inspect(const QString& path) {
    const QFileInfo file(path);
    const QString name = file.fileName();
    if (path.isEmpty() || !file.exists())
        throw VideoMediaError(VideoMediaError::Case::missingFile, name);

    // Recognised by content, not by the name's extension: a video named ".png" is still a video.
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    if (reader.canRead()) {
        // Decoded, small, within the picture limits; the size is the stored one, upright.
        const QSize size =
            VideoMediaPictureLoader::loadImage(path, VideoMediaPictureLoader::probedSide).size;
        return {VideoMediaKind::image, 0, size.width(), size.height()};
    }

    const VideoMediaError notPlayable(VideoMediaError::Case::notPlayable, name);
    std::optional<av::MediaAsset> asset;
    try {
        asset = av::MediaAsset::open(path);
    } catch (const av::MediaError&) {
        throw notPlayable;
    }
    const av::MediaTrack* video = asset->firstVideoTrack();
    if (!video)
        throw notPlayable;
    const double duration = asset->duration();
    const QSize size = video->naturalSize();
    if (!std::isfinite(duration) || duration <= 0 || size.width() <= 0 || size.height() <= 0)
        throw notPlayable;
    return {VideoMediaKind::video, duration, size.width(), size.height()};
}

} // namespace morvane::VideoMediaComposition
