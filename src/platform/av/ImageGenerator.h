#pragma once

#include "platform/CancellationToken.h"

#include <QCoroTask>
#include <QImage>
#include <QSize>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace morvane::av {

class VideoFrameReader;

// Stills of one file's first video track. With zero tolerances (the default) the still is the
// frame shown at the time; with a tolerance it may be the nearest key frame inside the window,
// which needs no decoding of other frames (thumbnails). Consecutive requests reuse one decoder;
// cancelAll() stops every request that is running or waiting.
class ImageGenerator {
public:
    struct Image {
        QImage image;
        // The presentation time of the frame, seconds of the file's timeline.
        double actualTime = 0;
    };

    explicit ImageGenerator(QString path);
    ~ImageGenerator();
    ImageGenerator(const ImageGenerator&) = delete;
    ImageGenerator& operator=(const ImageGenerator&) = delete;

    const QString& path() const { return file; }

    // Set before the first request.
    void setMaximumSize(QSize size) { maximumSize = size; }
    void setAppliesPreferredTransform(bool applies) { appliesTransform = applies; }
    void setTolerance(double before, double after);

    // The still for `seconds`; with `before`, a frame that starts at or after that bound is
    // refused with MediaError(frameUnavailable). Throws MediaError, CancelledError.
    Image image(double seconds, std::optional<double> before = std::nullopt,
                const CancellationTokenPtr& token = {});
    // The same on a worker thread.
    QCoro::Task<Image> imageAsync(double seconds, std::optional<double> before = std::nullopt,
                                  CancellationTokenPtr token = {});

    // Cancels every request that has started; later requests run normally.
    void cancelAll();

private:
    CancellationTokenPtr currentGeneration();

    QString file;
    QSize maximumSize;
    bool appliesTransform = true;
    double toleranceBefore = 0;
    double toleranceAfter = 0;
    std::mutex generationMutex;
    CancellationTokenPtr generation = CancellationToken::create();
    std::mutex readerMutex;
    std::unique_ptr<VideoFrameReader> reader;
};

} // namespace morvane::av
