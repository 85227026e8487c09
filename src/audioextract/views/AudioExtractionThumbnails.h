#pragma once

#include "audioextract/AudioExtractionSource.h"
#include "platform/CancellationToken.h"
#include "platform/JobRegistry.h"

#include <QCoroTask>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace morvane {

namespace av {
class ImageGenerator;
}

// The ten pictures of the extraction window's range strip: frames at duration × i / 10 of the
// video, at most 170 × 100 pixels and upright, made by one image generator per run. A run is a
// job keyed by the video's identity: a new run cancels the old one, a picture that cannot be
// made is skipped, and a run publishes its pictures only when it was not cancelled and its
// video is still the current one; otherwise the strip keeps the empty list set at its start.
// GUI thread only.
class AudioExtractionThumbnails : public QObject {
    Q_OBJECT
public:
    static constexpr int count = 10;
    static constexpr int maximumWidth = 170;
    static constexpr int maximumHeight = 100;

    // Makes one picture with the run's generator; throws when it cannot be made.
    using Picture = std::function<QCoro::Task<QImage>(av::ImageGenerator& generator, double seconds,
                                                      CancellationTokenPtr token)>;

    // `currentIdentity` reads the identity of the video shown now.
    explicit AudioExtractionThumbnails(std::function<std::optional<QString>()> currentIdentity,
                                       QObject* parent = nullptr);

    // Starts a run for `video` (empties the pictures; none without a video).
    void prepare(const std::optional<AudioExtractionSource>& video);
    // Cancels the running run, which then publishes nothing.
    void cancel();

    const QList<QImage>& images() const { return pictures; }

    // Defaults to the generator's own still at the time.
    Picture makePicture;

signals:
    void imagesChanged();

private:
    QCoro::Task<void> run(AudioExtractionSource video, CancellationTokenPtr token);
    void publish(QList<QImage> images);

    std::function<std::optional<QString>()> currentIdentity;
    QList<QImage> pictures;
    // Last, so that it is destroyed first: its job finds its token cancelled.
    JobRegistry jobs;
};

} // namespace morvane
