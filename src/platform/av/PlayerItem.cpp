#include "platform/av/PlayerItem.h"

#include "platform/DescribedError.h"
#include "platform/WorkerTask.h"
#include "platform/av/MediaError.h"
#include "platform/av/MediaTime.h"
#include "platform/av/OpenedFile.h"
#include "platform/av/OpeningPicture.h"
#include "platform/av/RefusedPictureSize.h"

#include <QPromise>

#include <cmath>
#include <set>

namespace morvane::av {
namespace {

constexpr double fallbackFrameRate = 30;
// For a composition whose video composition gives no size.
const QSize defaultRenderSize(1280, 720);

} // namespace

std::shared_ptr<PlayerItem> PlayerItem::forFile(const QString& path) {
    std::shared_ptr<PlayerItem> item(new PlayerItem);
    item->file = path;
    item->load();
    return item;
}

std::shared_ptr<PlayerItem> PlayerItem::forComposition(Composition composition,
                                                       VideoComposition videoComposition,
                                                       AudioMix mix) {
    std::shared_ptr<PlayerItem> item(new PlayerItem);
    item->source = std::move(composition);
    item->video = std::move(videoComposition);
    item->mix = std::move(mix);
    item->load();
    return item;
}

PlayerItem::~PlayerItem() = default;

void PlayerItem::load() {
    // Opening files and reading packet indexes may take a while on long files: a worker does
    // it, and the result comes back to the GUI thread while the item still exists.
    std::set<QString> files;
    if (!file.isEmpty())
        files.insert(file);
    for (const auto& track : source.tracks())
        for (const auto& segment : track.segments)
            if (segment.kind == CompositionSegment::Kind::media)
                files.insert(segment.path);
    openFiles(weak_from_this(), std::move(files), !file.isEmpty());
}

QCoro::Task<void> PlayerItem::openFiles(std::weak_ptr<PlayerItem> item, std::set<QString> files,
                                        bool single) {
    struct Opened {
        std::shared_ptr<OpenedFile> file;
        QString error;
    };
    // A file item's first picture comes back as soon as it is decoded, before the index is read.
    auto picture = std::make_shared<QPromise<QImage>>();
    picture->start();
    if (const std::shared_ptr<PlayerItem> loading = item.lock())
        picture->future().then(loading.get(), [item](QFuture<QImage> decoded) {
            if (const std::shared_ptr<PlayerItem> loaded = item.lock())
                loaded->showOpeningPicture(decoded);
        });
    QCoro::Task<Opened> opening = runOnWorker([files = std::move(files), single, picture]() {
        Opened result;
        try {
            for (const QString& path : files) {
                if (single) {
                    // The file is opened once: the asset is described and the first video
                    // track's index read through the input that then decodes the first picture.
                    // The picture the item shows while it loads comes first, decoded without the
                    // index (reading a Matroska file's index reads the whole file).
                    const RefusedPictureSize refused;
                    auto input = std::make_unique<PayloadSkippingInput>(path);
                    MediaAsset asset = MediaAsset::open(path, *input->format(), refused);
                    if (const MediaTrack* video = asset.firstVideoTrack()) {
                        try {
                            picture->addResult(OpeningPicture::decode(*input, *video));
                        } catch (const MediaError&) {
                            // The frame-exact reading shows the first picture, or says why not.
                        }
                        picture->finish();
                    }
                    bool first = true;
                    for (const auto& track : asset.tracks(MediaType::video)) {
                        if (first)
                            PacketIndex::load(*input, track.streamIndex);
                        else
                            asset.packetIndex(track.id);
                        first = false;
                    }
                    result.file = std::make_shared<OpenedFile>(std::move(asset), std::move(input));
                    continue;
                }
                const MediaAsset asset = MediaAsset::open(path);
                for (const auto& track : asset.tracks())
                    if (track.type == MediaType::video)
                        asset.packetIndex(track.id);
            }
        } catch (const DescribedError& failure) {
            result.error = failure.errorDescription();
        } catch (const std::exception& failure) {
            result.error = QString::fromUtf8(failure.what());
        }
        return result;
    });
    Opened opened = co_await std::move(opening);
    if (const std::shared_ptr<PlayerItem> loaded = item.lock()) {
        // The picture's own delivery can come after the worker's: it is shown first either way.
        loaded->showOpeningPicture(picture->future());
        loaded->finishLoading(std::move(opened.file), opened.error);
    }
}

void PlayerItem::showOpeningPicture(const QFuture<QImage>& decoded) {
    if (currentStatus != Status::unknown || !opening.isNull() || decoded.resultCount() == 0 ||
        decoded.result().isNull())
        return;
    opening = decoded.result();
    emit openingPictureReady();
}

void PlayerItem::finishLoading(std::shared_ptr<OpenedFile> opened, QString error) {
    // A player that shows the opening picture holds its own copy.
    opening = QImage();
    if (!error.isEmpty()) {
        failure = error;
        currentStatus = Status::failed;
    } else {
        if (opened)
            asset = opened->asset();
        openedFile = std::move(opened);
        currentStatus = Status::readyToPlay;
        rebuildPlan();
    }
    emit statusChanged(currentStatus);
}

void PlayerItem::fail(QString reason) {
    if (currentStatus == Status::failed)
        return;
    failure = std::move(reason);
    currentStatus = Status::failed;
    emit statusChanged(currentStatus);
}

double PlayerItem::duration() const {
    return snapshot ? MediaTime::seconds(snapshot->duration) : 0.0;
}

QSize PlayerItem::presentationSize() const {
    return snapshot ? snapshot->video.renderSize : QSize();
}

double PlayerItem::nominalFrameRate() const {
    if (!snapshot || snapshot->frameDuration <= 0)
        return fallbackFrameRate;
    return double(MediaTime::ticksPerSecond) / double(snapshot->frameDuration);
}

std::vector<int> PlayerItem::audioTrackIds() const {
    std::vector<int> ids;
    if (asset) {
        for (const MediaTrack& track : asset->tracks(MediaType::audio))
            ids.push_back(track.id);
    } else {
        for (const CompositionTrack& track : source.tracks())
            if (track.type == MediaType::audio)
                ids.push_back(track.id);
    }
    return ids;
}

void PlayerItem::selectAudioTrack(std::optional<int> trackId) {
    if (trackId == audioTrack)
        return;
    audioTrack = trackId;
    if (rebuildPlan())
        emit audioChanged();
}

void PlayerItem::setVideoComposition(VideoComposition videoComposition) {
    video = std::move(videoComposition);
    if (rebuildPlan())
        emit videoChanged();
}

void PlayerItem::setAudioMix(AudioMix audioMix) {
    if (audioMix == mix)
        return;
    mix = std::move(audioMix);
    if (rebuildPlan())
        emit audioChanged();
}

void PlayerItem::setTimelineAudioSource(std::shared_ptr<AudioSource> source) {
    if (source == timelineAudio)
        return;
    timelineAudio = std::move(source);
    if (rebuildPlan())
        emit audioChanged();
}

bool PlayerItem::rebuildPlan() {
    if (currentStatus != Status::readyToPlay)
        return false;
    auto plan = std::make_shared<PlaybackPlan>();
    plan->video = video;
    plan->mix = mix;
    plan->timelineAudio = timelineAudio;
    double frameRate = 0;
    if (asset) {
        // A file plays as a composition of its video track and the chosen audio track, under
        // the file's own track ids and on the file's own timeline.
        const std::int64_t end = MediaTime::ticks(asset->duration());
        const TimeRange whole{0, end};
        if (const MediaTrack* picture = asset->firstVideoTrack()) {
            plan->composition.addTrack(MediaType::video, picture->id);
            plan->composition.insertTimeRange(picture->id, file, picture->id, whole, 0);
            plan->baseTrack = picture->id;
            frameRate = picture->frameRate;
            if (plan->video.renderSize.isEmpty())
                plan->video.renderSize = picture->naturalSize();
        }
        const MediaTrack* sound = audioTrack ? asset->track(*audioTrack) : asset->firstAudioTrack();
        if (sound && sound->type == MediaType::audio) {
            plan->composition.addTrack(MediaType::audio, sound->id);
            plan->composition.insertTimeRange(sound->id, file, sound->id, whole, 0);
        }
        plan->duration = end;
        plan->openedFile = openedFile;
    } else {
        plan->composition = source;
        for (const auto& track : source.tracks())
            if (track.type == MediaType::video) {
                plan->baseTrack = track.id;
                break;
            }
        plan->duration = source.duration();
        if (plan->video.renderSize.isEmpty())
            plan->video.renderSize = defaultRenderSize;
    }
    plan->frameDuration = video.frameDuration > 0
                              ? video.frameDuration
                              : std::llround(double(MediaTime::ticksPerSecond) /
                                             (frameRate > 0 ? frameRate : fallbackFrameRate));
    plan->frameSize = plan->video.renderSize;
    snapshot = std::move(plan);
    return true;
}

} // namespace morvane::av
