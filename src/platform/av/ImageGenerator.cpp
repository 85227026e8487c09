/*
 * Serves stills through one reader that is created on the first request and then shared, with
 * `readerMutex` letting one request use it at a time. Each request has its own token, tied to the
 * current generation and to the caller's token, so either can stop it while it waits or decodes.
 * `generationMutex` is separate, so cancelling never waits for a decode.
 */
#include "platform/av/ImageGenerator.h"

#include "platform/WorkerTask.h"
#include "platform/av/MediaError.h"
#include "platform/av/VideoFrameReader.h"

#include <cmath>

namespace morvane::av {

ImageGenerator::ImageGenerator(QString path) : file(std::move(path)) {}

ImageGenerator::~ImageGenerator() = default;

void ImageGenerator::setTolerance(double before, double after) {
    // With 0.0 as the first argument, a NaN tolerance also ends up as zero, because the comparison
    // with it fails.
    toleranceBefore = std::max(0.0, before);
    toleranceAfter = std::max(0.0, after);
}

CancellationTokenPtr ImageGenerator::currentGeneration() {
    std::lock_guard lock(generationMutex);
    return generation;
}

void ImageGenerator::cancelAll() {
    CancellationTokenPtr cancelled;
    {
        std::lock_guard lock(generationMutex);
        // The new generation is in place before the old one is cancelled, so later requests are
        // unaffected; cancelling after the lock is released keeps the callbacks from running under
        // it.
        cancelled = std::exchange(generation, CancellationToken::create());
    }
    cancelled->cancel();
}

ImageGenerator::Image ImageGenerator::image(double seconds, std::optional<double> before,
                                            const CancellationTokenPtr& token) {
    // One token for this request that either the caller or cancelAll() may cancel.
    const auto request = CancellationToken::create();
    const auto fromGeneration = currentGeneration()->onCancel([request] { request->cancel(); });
    CancellationToken::Subscription fromCaller;
    if (token)
        fromCaller = token->onCancel([request] { request->cancel(); });
    request->checkCancellation();

    std::lock_guard lock(readerMutex);
    // Checked again because the request may have been cancelled while it waited for the reader.
    request->checkCancellation();
    // The options are read only here, so a maximum size or transform set later does not reach an
    // existing reader.
    if (!reader) {
        VideoFrameReader::Options options;
        options.maximumSize = maximumSize;
        options.appliesPreferredTransform = appliesTransform;
        reader = std::make_unique<VideoFrameReader>(file, options);
    }
    const PacketIndex& index = reader->index();
    if (!std::isfinite(seconds) || index.empty())
        throw MediaError(MediaError::Case::invalidRange, file);

    VideoFrame frame;
    std::optional<std::size_t> nearestKey;
    if (toleranceBefore > 0 || toleranceAfter > 0) {
        // The key frame nearest the time inside the window [t - before, t + after].
        const std::int64_t low = index.streamTime(seconds - toleranceBefore);
        const std::int64_t high = index.streamTime(seconds + toleranceAfter);
        const std::int64_t target = index.streamTime(seconds);
        // For a time of 10 s with tolerances 2 and 1, the window is 8 to 11 s; of key frames at
        // 8.5 and 10.8 the second wins, 0.8 away against 1.5. On a tie the earlier one stays.
        for (std::size_t i = index.firstFrameAtOrAfter(low);
             i < index.size() && index.entries()[i].pts <= high; ++i) {
            if (!index.entries()[i].key)
                continue;
            if (!nearestKey || std::llabs(index.entries()[i].pts - target) <
                                   std::llabs(index.entries()[*nearestKey].pts - target))
                nearestKey = i;
        }
    }
    // Without a key frame in the window, the exact frame is decoded instead.
    frame = nearestKey ? reader->frame(*nearestKey, request) : reader->frameAt(seconds, request);
    request->checkCancellation();
    if (before && !(frame.time < *before))
        throw MediaError(MediaError::Case::frameUnavailable, file);
    return {std::move(frame.image), frame.time};
}

QCoro::Task<ImageGenerator::Image> ImageGenerator::imageAsync(double seconds,
                                                              std::optional<double> before,
                                                              CancellationTokenPtr token) {
    // The task captures `this`, so the generator must outlive it.
    return runOnWorker([this, seconds, before, token]() { return image(seconds, before, token); });
}

} // namespace morvane::av
