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
// upright, exact or within one second on either side. Creating it touches no file. One caller
// may reuse it for consecutive requests; it is not shared between callers.
class ThumbnailGenerator {
public:
    struct Thumbnail {
        QImage image;
        double sourceTime = 0;
    };

    ThumbnailGenerator(QString path, bool exact);

    // The thumbnail for a time in ticks, or none when there is none (unreadable file, no
    // frame, cancelled caller). Never throws.
    QCoro::Task<std::optional<Thumbnail>> frame(std::int64_t at, CancellationTokenPtr token = {});

    static constexpr QSize maximumSize{240, 140};

private:
    std::shared_ptr<ImageGenerator> generator;
};

} // namespace morvane::av
