/*
 * Wraps an ImageGenerator with fixed size and tolerance settings and turns each failure while
 * making an image into an empty result.
 */
#include "platform/av/ThumbnailGenerator.h"

#include "platform/av/MediaTime.h"

namespace morvane::av {

ThumbnailGenerator::ThumbnailGenerator(QString path, double tolerance)
    : generator(std::make_shared<ImageGenerator>(std::move(path))) {
    generator->setAppliesPreferredTransform(true);
    generator->setMaximumSize(maximumSize);
    generator->setTolerance(tolerance, tolerance);
}

QCoro::Task<std::optional<ThumbnailGenerator::Thumbnail>>
ThumbnailGenerator::frame(std::int64_t at, CancellationTokenPtr token) {
    // The coroutine's own reference keeps the generator alive if this object goes while the
    // request is suspended.
    const auto generator = this->generator;
    CancellationToken::Subscription cancelling;
    // Held in the coroutine frame, so the subscription lasts until the request ends.
    if (token)
        cancelling = token->onCancel([generator] { generator->cancelAll(); });
    try {
        auto work = generator->imageAsync(MediaTime::seconds(at), std::nullopt, token);
        ImageGenerator::Image image = co_await work;
        co_return Thumbnail{std::move(image.image), image.actualTime};
    } catch (...) {
        co_return std::nullopt;
    }
}

} // namespace morvane::av
