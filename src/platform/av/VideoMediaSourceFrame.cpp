/*
 * Fetches one still on a worker: the file is opened, the range checked against its duration, and
 * an image generator decodes the picture. image() goes through frame(), so both apply the same
 * checks and throw the same errors.
 */
#include "platform/av/VideoMediaSourceFrame.h"

#include "platform/WorkerTask.h"
#include "platform/av/MediaAsset.h"
#include "platform/av/MediaError.h"

#include <cmath>

namespace morvane::av {

QCoro::Task<ImageGenerator::Image>
VideoMediaSourceFrame::frame(QString path, double time, double before, CancellationTokenPtr token) {
    auto work = runOnWorker([path, time, before, token]() {
        // The arguments are checked before the file is touched.
        if (!(std::isfinite(time) && std::isfinite(before) && 0 <= time && time < before))
            throw MediaError(MediaError::Case::invalidRange);
        checkCancellation(token);
        const MediaAsset asset = MediaAsset::open(path);
        const double duration = asset.duration();
        // The bound may overrun the end by a millisecond: for a 10 s file, 10.0005 passes and is
        // cut to 10 below, while 10.002 throws.
        if (!(std::isfinite(duration) && time < duration && before <= duration + 0.001))
            throw MediaError(MediaError::Case::invalidRange);
        const double limit = std::min(duration, before);
        ImageGenerator generator(path);
        generator.setMaximumSize(QSize(maximumDimension, maximumDimension));
        generator.setAppliesPreferredTransform(true);
        ImageGenerator::Image result = generator.image(time, limit, token);
        checkCancellation(token);
        // The bound is exclusive for the picture found as well: one starting exactly at the limit
        // is refused.
        if (!(std::isfinite(result.actualTime) && result.actualTime < limit))
            throw MediaError(MediaError::Case::frameUnavailable);
        return result;
    });
    co_return co_await work;
}

QCoro::Task<QImage> VideoMediaSourceFrame::image(QString path, double time, double before,
                                                 CancellationTokenPtr token) {
    auto work = frame(std::move(path), time, before, std::move(token));
    ImageGenerator::Image result = co_await work;
    co_return std::move(result.image);
}

} // namespace morvane::av
