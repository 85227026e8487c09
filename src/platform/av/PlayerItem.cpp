/*
 * Loads a file or a composition in the background and turns it, with its settings, into the plan
 * that playback reads. Both factories fill the fields before load() starts one of two coroutines.
 * Their slow steps run on a worker, and the coroutines hold only a weak pointer to the item,
 * locked again after a wait. finishLoading() sets the status, builds the first plan and announces
 * the outcome. Settings changed later go through rebuildPlan(), which swaps in a new plan instead
 * of altering the one a player may hold.
 */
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

// Why loading failed: the text of the exception being handled.
QString failureText() {
    // Rethrows the exception being handled to sort it by type, so this may be called only while a
    // catch block is running: with no exception in flight, `throw;` ends the program.
    try {
        throw;
    } catch (const DescribedError& failure) {
        return failure.errorDescription();
    } catch (const std::exception& failure) {
        return QString::fromUtf8(failure.what());
    }
}

} // namespace

std::shared_ptr<PlayerItem> PlayerItem::forFile(const QString& path) {
    // A shared_ptr has to own the item before load() runs. Otherwise weak_from_this() gives an
    // empty pointer and no result ever reaches the item.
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
    endFound = std::make_shared<QPromise<std::optional<double>>>();
    endFound->start();
    // Opening files and reading packet indexes may take a while on long files: a worker does
    // it, and the result comes back to the GUI thread while the item still exists.
    if (!file.isEmpty()) {
        openFile(weak_from_this(), file);
        return;
    }
    // Reached for a composition, and also for an empty path. There is no single file whose end
    // could be found, so the future finishes at once without a value.
    publishEnd(std::nullopt);
    std::set<QString> files;
    for (const auto& track : source.tracks())
        for (const auto& segment : track.segments)
            if (segment.kind == CompositionSegment::Kind::media)
                files.insert(segment.path);
    openFiles(weak_from_this(), std::move(files));
}

void PlayerItem::readIndexAfter(QFuture<void> gate) {
    // openFile() looks at the gate after its first worker step, so a gate set before control
    // returns to the event loop is in time; one set later may go unread.
    indexGate = std::move(gate);
}

void PlayerItem::publishEnd(std::optional<double> readable) {
    // The first call settles the future and later ones do nothing, so openFile() can call this
    // again after the index without asking whether the end was already told.
    if (endFound->future().isFinished())
        return;
    endFound->addResult(readable);
    endFound->finish();
}

QCoro::Task<void> PlayerItem::openFiles(std::weak_ptr<PlayerItem> item, std::set<QString> files) {
    QCoro::Task<QString> opening = runOnWorker([files = std::move(files)]() {
        try {
            for (const QString& path : files) {
                const MediaAsset asset = MediaAsset::open(path);
                for (const auto& track : asset.tracks())
                    if (track.type == MediaType::video)
                        asset.packetIndex(track.id);
            }
        } catch (const std::exception&) {
            // The first file that fails ends the loop, and its text fails the whole item; an empty
            // text stands for success.
            return failureText();
        }
        return QString();
    });
    const QString error = co_await std::move(opening);
    if (const std::shared_ptr<PlayerItem> loaded = item.lock())
        loaded->finishLoading(nullptr, error);
}

QCoro::Task<void> PlayerItem::openFile(std::weak_ptr<PlayerItem> item, QString path) {
    // The file is opened once: the asset is described and the first video track's index read
    // through the input that then decodes the first picture. Both steps on the worker share it.
    struct Opening {
        std::unique_ptr<PayloadSkippingInput> input;
        std::optional<MediaAsset> asset;
    };
    struct Step {
        std::optional<double> end;
        QString error;
    };
    // Held by this coroutine and by both worker steps, so it outlives an item dropped meanwhile.
    // The steps never overlap: the second starts after the first has been awaited.
    auto opening = std::make_shared<Opening>();
    // The first picture comes back as soon as it is decoded.
    auto picture = std::make_shared<QPromise<QImage>>();
    picture->start();
    // With the item as its context, the continuation runs on the item's thread instead of the
    // worker, and not at all once the item is destroyed.
    if (const std::shared_ptr<PlayerItem> loading = item.lock())
        picture->future().then(loading.get(), [item](QFuture<QImage> decoded) {
            if (const std::shared_ptr<PlayerItem> loaded = item.lock())
                loaded->showOpeningPicture(decoded);
        });
    // First what the file shows and how long it is, without the index where the file allows:
    // the index of a long Matroska file takes a walk over every block's head.
    QCoro::Task<Step> described = runOnWorker([path, opening, picture] {
        Step step;
        try {
            // The watch covers only the thread it is made on, so it has to be made here on the
            // worker, before the file is opened.
            const RefusedPictureSize refused;
            opening->input = std::make_unique<PayloadSkippingInput>(path);
            opening->asset.emplace(MediaAsset::open(path, *opening->input->format(), refused));
            if (const MediaTrack* video = opening->asset->firstVideoTrack()) {
                try {
                    picture->addResult(OpeningPicture::decode(*opening->input, *video));
                } catch (const MediaError&) {
                    // The frame-exact reading shows the first picture, or says why not.
                }
            }
            // The continuation waits for finish(), not for addResult(). Finishing before the end
            // is looked for lets the picture out without waiting for that search.
            picture->finish();
            try {
                step.end = opening->asset->readableEndAtHand(*opening->input);
            } catch (const MediaError&) {
                // The index tells it, or says why not.
            }
        } catch (const std::exception&) {
            step.error = failureText();
        }
        return step;
    });
    const Step first = co_await std::move(described);
    // Copied out of the item, whose lock ends with the block below, so that waiting for the gate
    // does not keep the item alive.
    std::optional<QFuture<void>> gate;
    if (const std::shared_ptr<PlayerItem> loaded = item.lock()) {
        // The picture's own delivery can come after the worker's: it is shown first either way.
        loaded->showOpeningPicture(picture->future());
        if (!first.error.isEmpty()) {
            loaded->publishEnd(std::nullopt);
            loaded->finishLoading(nullptr, first.error);
            co_return;
        }
        // Without an end at hand the gate is passed over, since readableEnd() can then be answered
        // only by reading the index.
        if (first.end) {
            loaded->publishEnd(first.end);
            // Without a picture on screen there is nothing to wait for.
            if (!loaded->opening.isNull())
                gate = loaded->indexGate;
        }
    } else {
        co_return;
    }
    if (gate) {
        co_await *gate;
        if (item.expired())
            co_return;
    }

    const bool endKnown = first.end.has_value();
    QCoro::Task<Step> indexed = runOnWorker([opening, endKnown] {
        Step step;
        try {
            bool firstTrack = true;
            for (const auto& track : opening->asset->tracks(MediaType::video)) {
                if (firstTrack)
                    PacketIndex::load(*opening->input, track.streamIndex);
                else
                    opening->asset->packetIndex(track.id);
                firstTrack = false;
            }
            if (!endKnown)
                step.end = opening->asset->readableEnd();
        } catch (const std::exception&) {
            step.error = failureText();
        }
        return step;
    });
    Step second = co_await std::move(indexed);
    if (const std::shared_ptr<PlayerItem> loaded = item.lock()) {
        // Matters only when the first step found no end: second.end is then the end from the
        // index, or empty if reading failed. When the end was already published, this call has no
        // effect.
        loaded->publishEnd(second.end);
        if (!second.error.isEmpty()) {
            loaded->finishLoading(nullptr, second.error);
            co_return;
        }
        // The worker has finished with the shared state, so the asset and its input can be moved
        // out together.
        loaded->finishLoading(
            std::make_shared<OpenedFile>(std::move(*opening->asset), std::move(opening->input)),
            {});
    }
}

void PlayerItem::showOpeningPicture(const QFuture<QImage>& decoded) {
    // Called by the promise's continuation and by openFile() itself; whichever comes second finds
    // the picture already set and leaves. resultCount() is checked before result(), which needs a
    // result to be there.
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
        // The order matters: the asset is taken before `opened` is moved away, and the status is
        // set before rebuildPlan(), which does nothing for an item that is not ready. Listeners to
        // the signal then find the plan in place.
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
    // Unlike the other setters, this does not compare with the old value: each call on a ready
    // item makes a new plan and emits videoChanged().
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
    // A new object each time: threads holding the previous plan go on reading it unchanged, and
    // SeekWorker notices the change by the different pointer.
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
        // The first audio track stands in only when nothing was chosen. The id of a track that is
        // not audio adds no sound.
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
    // The video composition's own frame duration comes first, then the file's rate, then the
    // fallback of 30. A file at 25 frames per second gets ticksPerSecond / 25, rounded to a whole
    // tick. A composition leaves frameRate at 0, so without a duration of its own it gets
    // ticksPerSecond / 30.
    plan->frameDuration = video.frameDuration > 0
                              ? video.frameDuration
                              : std::llround(double(MediaTime::ticksPerSecond) /
                                             (frameRate > 0 ? frameRate : fallbackFrameRate));
    plan->frameSize = plan->video.renderSize;
    snapshot = std::move(plan);
    return true;
}

} // namespace morvane::av
