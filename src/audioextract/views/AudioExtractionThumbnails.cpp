/*
 * Makes a video's strip pictures in the background. `prepare` clears the list and starts a job;
 * the job awaits one still after another and hands over the finished list in one go. Listeners
 * therefore see either an empty list or the whole of what a run could make.
 */
#include "audioextract/views/AudioExtractionThumbnails.h"

#include "platform/CancelledError.h"
#include "platform/av/ImageGenerator.h"

#include <QPointer>

#include <exception>
#include <memory>

namespace morvane {

namespace {

const QString runSlot = QStringLiteral("thumbnails");

// `generator` is held by reference across the await, so the caller must keep it alive until this
// finishes; `run` does so with its shared pointer.
QCoro::Task<QImage> generatorStill(av::ImageGenerator& generator, double seconds,
                                   CancellationTokenPtr token) {
    QCoro::Task<av::ImageGenerator::Image> making =
        generator.imageAsync(seconds, std::nullopt, std::move(token));
    av::ImageGenerator::Image made = co_await std::move(making);
    co_return made.image;
}

} // namespace

AudioExtractionThumbnails::AudioExtractionThumbnails(
    std::function<std::optional<QString>()> identity, QObject* parent)
    : QObject(parent), makePicture(&generatorStill), currentIdentity(std::move(identity)) {}

void AudioExtractionThumbnails::prepare(const std::optional<AudioExtractionSource>& video) {
    // Without a new video nothing else would stop the previous run.
    jobs.cancel(runSlot);
    publish({});
    if (!video)
        return;
    jobs.start(runSlot, [this, video = *video](CancellationTokenPtr token) {
        return run(video, std::move(token));
    });
}

void AudioExtractionThumbnails::cancel() {
    jobs.cancel(runSlot);
}

QCoro::Task<void> AudioExtractionThumbnails::run(AudioExtractionSource video,
                                                 CancellationTokenPtr token) {
    const QPointer<AudioExtractionThumbnails> self(this);
    const Picture picture = makePicture;
    auto generator = std::make_shared<av::ImageGenerator>(video.url.toLocalFile());
    generator->setMaximumSize(QSize(maximumWidth, maximumHeight));
    generator->setAppliesPreferredTransform(true);
    QList<QImage> made;
    bool cancelled = false;
    for (int i = 0; i < count && !cancelled; ++i) {
        if (token->isCancelled()) {
            cancelled = true;
            break;
        }
        try {
            // The end itself is never asked for: 50 seconds give stills at 0, 5, 10 and so on up
            // to 45.
            QCoro::Task<QImage> making =
                picture(*generator, video.info.duration * i / count, token);
            QImage image = co_await std::move(making);
            if (!image.isNull())
                made.push_back(std::move(image));
        } catch (const CancelledError&) {
            cancelled = true;
        } catch (const std::exception&) {
            // A picture that cannot be made is left out.
        }
    }
    generator->cancelAll();
    // `!self` must be tested before `currentIdentity`, a member that is gone if the object was
    // destroyed during an await.
    if (cancelled || token->isCancelled() || !self ||
        currentIdentity() != std::optional<QString>(video.sourceIdentity))
        co_return;
    publish(std::move(made));
}

void AudioExtractionThumbnails::publish(QList<QImage> images) {
    pictures = std::move(images);
    emit imagesChanged();
}

} // namespace morvane
