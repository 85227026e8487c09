#pragma once

#include "platform/CancellationToken.h"
#include "platform/av/ImageGenerator.h"

#include <QCoroTask>
#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace morvane::av {

// Small frames of one file for the thumbnail strip: at most 240 × 140 with the aspect kept,
// upright, exact or the key frame nearest the time within a tolerance on either side (then only
// that key frame is decoded). Creating it touches no file. One caller may reuse it for
// consecutive requests; it is not shared between callers.
class ThumbnailGenerator {
public:
    struct Thumbnail {
        QImage image;
        double sourceTime = 0;
    };

    // `tolerance` in seconds on either side; 0 is exact.
    ThumbnailGenerator(QString path, double tolerance);

    // The thumbnail for a time in ticks, or none when there is none (unreadable file, no
    // frame, cancelled caller). Never throws.
    QCoro::Task<std::optional<Thumbnail>> frame(std::int64_t at, CancellationTokenPtr token = {});

    static constexpr QSize maximumSize{240, 140};

private:
    std::shared_ptr<ImageGenerator> generator;
};

} // namespace morvane::av
