#include "platform/av/Player.h"

#include "platform/av/AudioGraph.h"
#include "platform/av/AudioPipeline.h"
#include "platform/av/Compositor.h"
#include "platform/av/MediaTime.h"
#include "platform/av/VideoPipeline.h"

#include <QDebug>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace morvane::av {
namespace {

// The presentation check wakes when the next decoded frame is due; while none waits, it looks
// often enough to show each frame of 60 fps material in time.
constexpr int presentIntervalMs = 4;
constexpr int longestPresentWaitMs = 50;
// Pictures made ahead of the one on screen while playing, the one being made included: the
// next frame's waits while the one after it is made.
constexpr std::size_t aheadPictures = 2;
// The periodic time observer: 30 times a second. While pictures come it runs with them, on the
// first picture at least this long after its last run, so that the time and the picture are
// drawn in one pass; the timer runs it only when no picture comes.
constexpr int observerIntervalMs = 1000 / 30;
constexpr auto observerWithPicture = std::chrono::milliseconds(observerIntervalMs - 8);
// A display box that keeps changing (a window being resized) settles this long before pictures
// are made at its size.
constexpr int displaySettleMs = 100;

std::int64_t toleranceTicks(double seconds) {
    if (!(seconds > 0))
        return 0;
    if (std::isinf(seconds))
        return INT64_MAX;
    return MediaTime::ticks(seconds);
}

} // namespace

Player::Player(QObject* parent) : Player(makeDefaultAudioOutput(), parent) {}

Player::Player(std::unique_ptr<AudioOutput> output, QObject* parent)
    : QObject(parent), audio(std::make_unique<AudioGraph>(reportingFailures(std::move(output)))),
      compositor(std::make_unique<Compositor>()) {
    seeker = std::make_unique<SeekWorker>([this](SeekWorker::Result result) {
        QMetaObject::invokeMethod(
            this, [this, result = std::move(result)]() mutable { stillFound(std::move(result)); },
            Qt::QueuedConnection);
    });
    presentTimer.setTimerType(Qt::PreciseTimer);
    presentTimer.setSingleShot(true);
    connect(&presentTimer, &QTimer::timeout, this, &Player::presentTick);
    observerTimer.setTimerType(Qt::PreciseTimer);
    observerTimer.setInterval(observerIntervalMs);
    connect(&observerTimer, &QTimer::timeout, this, [this] {
        if (observerTimer.interval() != observerIntervalMs)
            observerTimer.start(observerIntervalMs);
        observe();
    });
    displayTimer.setSingleShot(true);
    displayTimer.setInterval(displaySettleMs);
    connect(&displayTimer, &QTimer::timeout, this, [this] {
        if (pendingDisplayBox == displayBox)
            return;
        displayBox = pendingDisplayBox;
        if (item && item->status() == PlayerItem::Status::readyToPlay)
            itemVideoChanged();
    });
}

std::unique_ptr<AudioOutput> Player::reportingFailures(std::unique_ptr<AudioOutput> output) {
    // The output calls on its own thread; the signal goes out on the player's.
    output->setFailureHandler([this](const QString& device) {
        QMetaObject::invokeMethod(
            this, [this, device] { emit audioOutputFailed(device); }, Qt::QueuedConnection);
    });
    return output;
}

Player::~Player() {
    stopPipelines();
    seeker.reset();
    compositor.reset();
    audio.reset();
}

void Player::setDisplaySize(QSize box) {
    pendingDisplayBox = box.isEmpty() ? QSize() : box;
    displayTimer.start();
}

std::shared_ptr<const PlaybackPlan> Player::playingPlan() {
    const std::shared_ptr<const PlaybackPlan> source = item ? item->plan() : nullptr;
    if (!source)
        return nullptr;
    if (source == planSource && shownPlan)
        return shownPlan;
    auto plan = std::make_shared<PlaybackPlan>(*source);
    // Without a display box (or a picture) pictures keep the render size.
    const QSize render = source->video.renderSize;
    pictureSize = displayBox.isEmpty() || render.isEmpty()
                      ? QSize()
                      : render.scaled(displayBox, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    if (!pictureSize.isEmpty() && !source->video.needsRenderSize)
        plan->frameSize = pictureSize;
    planSource = source;
    shownPlan = std::move(plan);
    return shownPlan;
}

std::int64_t Player::duration() const {
    const auto plan = item ? item->plan() : nullptr;
    return plan ? plan->duration : 0;
}

void Player::showOpeningPicture(const std::shared_ptr<PlayerItem>& loading) {
    disconnect(openingConnection);
    openingItem = loading;
    if (!loading)
        return;
    const auto show = [this, coming = std::weak_ptr<PlayerItem>(loading)] {
        const std::shared_ptr<PlayerItem> shown = coming.lock();
        if (!shown || item || openingItem.lock() != shown || shown->openingPicture().isNull())
            return;
        image = shown->openingPicture();
        openingShown = true;
        imageTime = 0;
        emit frameChanged();
    };
    if (loading->openingPicture().isNull())
        openingConnection = connect(loading.get(), &PlayerItem::openingPictureReady, this, show);
    else
        show();
}

QFuture<void> Player::pictureOnScreen() {
    if (!paintAwaited) {
        paintAwaited = std::make_shared<QPromise<void>>();
        paintAwaited->start();
        // Finishes this promise, unless a paint did already.
        const auto finish = [this, awaited = std::weak_ptr<QPromise<void>>(paintAwaited)] {
            if (const auto promise = awaited.lock(); promise && promise == paintAwaited)
                picturePainted();
        };
        // Looked at once control is back in the event loop: a window made and shown right after
        // the call (a file opened from the command line at launch) counts.
        QTimer::singleShot(0, this, [this, finish] {
            const bool shown =
                std::any_of(surfaces.begin(), surfaces.end(), [](const auto& surface) {
                    return surface && surface->window()->isVisible();
                });
            if (!shown)
                finish();
        });
        QTimer::singleShot(std::chrono::seconds(2), this, finish);
    }
    return paintAwaited->future();
}

void Player::addSurface(QWidget* surface) {
    removeSurface(surface);
    surfaces.emplace_back(surface);
}

void Player::removeSurface(QWidget* surface) {
    std::erase_if(surfaces,
                  [surface](const QPointer<QWidget>& each) { return !each || each == surface; });
}

void Player::picturePainted() {
    if (!paintAwaited)
        return;
    paintAwaited->finish();
    paintAwaited.reset();
}

void Player::replaceCurrentItem(std::shared_ptr<PlayerItem> newItem) {
    stopPipelines();
    seeker->cancel();
    ++seekGeneration;
    seekInFlight = false;
    waitingStill.reset();
    finishSeek(false);
    compositor->reset();
    for (auto& connection : itemConnections)
        disconnect(connection);

    // The opening picture of the item installed stays until the item's own first picture.
    const bool keepsPicture = newItem && newItem == openingItem.lock();
    disconnect(openingConnection);
    openingItem.reset();
    item = std::move(newItem);
    planSource.reset();
    shownPlan.reset();
    pausedTime = 0;
    shownSpan.reset();
    endReported = false;
    if (!keepsPicture) {
        image = QImage();
        openingShown = false;
    }
    imageTime = 0;
    if (playbackRate != 0) {
        playbackRate = 0;
        emit rateChanged(0);
    }
    if (item) {
        itemConnections[0] =
            connect(item.get(), &PlayerItem::statusChanged, this, &Player::itemStatusChanged);
        itemConnections[1] =
            connect(item.get(), &PlayerItem::videoChanged, this, &Player::itemVideoChanged);
        itemConnections[2] =
            connect(item.get(), &PlayerItem::audioChanged, this, &Player::restartPlaying);
    }
    emit currentItemChanged();
    emit frameChanged();
    if (item && item->status() != PlayerItem::Status::unknown)
        itemStatusChanged();
}

void Player::itemStatusChanged() {
    const auto plan = playingPlan();
    if (item->status() == PlayerItem::Status::readyToPlay && plan) {
        renderSize = plan->frameSize;
        compositor->setVideoComposition(plan->video, pictureSize);
        // The first picture, or the seek asked for while loading.
        requestStill(waitingStill.value_or(Still{pausedTime}));
        waitingStill.reset();
    } else if (item->status() == PlayerItem::Status::failed) {
        waitingStill.reset();
        seekInFlight = false;
        finishSeek(false);
    }
    emit currentItemStatusChanged(item->status());
}

void Player::itemVideoChanged() {
    // An item that is not ready has no plan yet: its status change installs the composition it
    // carries by then.
    if (!item || item->status() != PlayerItem::Status::readyToPlay)
        return;
    const QSize previousSize = renderSize;
    shownPlan.reset();
    const auto plan = playingPlan();
    if (!plan)
        return;
    renderSize = plan->frameSize;
    compositor->setVideoComposition(plan->video, pictureSize);
    if (playbackRate != 0) {
        restartPlaying();
        return;
    }
    // Sources decoded for another size are decoded again.
    if (renderSize != previousSize || seekInFlight) {
        requestStill(seekInFlight ? lastStill : Still{pausedTime});
        return;
    }
    const std::uint64_t generation = compositor->generation();
    const std::uint64_t seek = seekGeneration;
    compositor->repeatLastRequest(
        [this, generation, seek](QImage picture, std::int64_t time, std::uint64_t) {
            QMetaObject::invokeMethod(
                this,
                [this, picture = std::move(picture), time, generation, seek]() mutable {
                    showRendered(std::move(picture), time, generation, seek);
                },
                Qt::QueuedConnection);
        });
}

void Player::restartPlaying() {
    if (playbackRate == 0 || !audioPipeline)
        return;
    const std::int64_t from = clockTime();
    stopPipelines();
    startPipelines(from);
}

void Player::play() {
    setRate(defaultRate);
}

void Player::pause() {
    if (playbackRate == 0)
        return;
    if (audioPipeline)
        pausedTime = clockTime();
    stopPipelines(false);
    playbackRate = 0;
    emit rateChanged(0);
    emit periodicTime(currentTime());
    showFrameAtCursor();
}

void Player::setRate(double rate) {
    if (!(rate > 0)) {
        pause();
        return;
    }
    rate = std::clamp(rate, minimumRate, maximumRate);
    const bool changed = rate != playbackRate;
    const std::int64_t from = audioPipeline ? clockTime() : pausedTime;
    playbackRate = rate;
    defaultRate = rate;
    if (item && item->status() == PlayerItem::Status::readyToPlay && !seekInFlight) {
        stopPipelines();
        startPipelines(from);
    }
    if (changed)
        emit rateChanged(rate);
}

std::int64_t Player::clockTime() const {
    if (!audioPipeline)
        return pausedTime;
    return std::clamp<std::int64_t>(audio->heardTime().value_or(playStart), 0, duration());
}

double Player::currentTime() const {
    return item ? MediaTime::seconds(clockTime()) : 0.0;
}

void Player::startPipelines(std::int64_t from) {
    const auto plan = playingPlan();
    if (!plan)
        return;
    endReported = endReported && from >= plan->duration;
    playStart = from;
    takenStart.reset();
    presentedStart.reset();
    const std::uint64_t epoch = audio->beginEpoch();
    AudioGraph* graph = audio.get();
    const std::int64_t end = plan->duration;
    videoPipeline = std::make_unique<VideoPipeline>(plan, from, [graph, from, end]() {
        return std::clamp<std::int64_t>(graph->heardTime().value_or(from), 0, end);
    });
    VideoPipeline* video = videoPipeline.get();
    // Up to a second for the first pictures; a stop ends the wait at once.
    audioPipeline =
        std::make_unique<AudioPipeline>(plan, from, playbackRate, *audio, epoch, [video] {
            video->waitUntilPrimed(std::chrono::seconds(1));
        });
    presentTimer.start(presentIntervalMs);
    observerTimer.start(observerIntervalMs);
    boundariesCheckedTo = from;
}

void Player::stopPipelines(bool cancelsRendering) {
    presentTimer.stop();
    observerTimer.stop();
    prepared.clear();
    if (cancelsRendering) {
        awaited.reset();
        preparing.reset();
    }
    // The sound may be waiting for the first pictures: the pictures stop first, then the sound
    // goes before them.
    if (videoPipeline)
        videoPipeline->stop();
    audioPipeline.reset();
    if (videoPipeline) {
        addPipelineCounts();
        videoPipeline.reset();
    }
    // What is queued for the output is dropped: sound stops now.
    audio->beginEpoch();
    if (cancelsRendering)
        compositor->cancelAllPending();
}

void Player::observe() {
    lastObserved = std::chrono::steady_clock::now();
    checkBoundaries();
    emit periodicTime(currentTime());
}

void Player::addPipelineCounts() {
    const VideoPipeline::Statistics pipeline = videoPipeline->statistics();
    counts.skippedFrames += pipeline.skippedFrames;
    counts.allocatedPictures += pipeline.allocatedImages;
}

void Player::presentTick() {
    if (!videoPipeline)
        return;
    if (const std::optional<QString> failure = videoPipeline->failure()) {
        failPlaying(*failure);
        return;
    }
    const std::int64_t now = clockTime();
    std::optional<PlaybackFrames::Frames> due;
    while (const auto span = videoPipeline->frontSpan()) {
        if (span->start > now)
            break;
        if (due)
            ++counts.droppedFrames;
        due = videoPipeline->take();
    }
    if (due) {
        awaited.reset();
        shownSpan = due->span;
        takenStart = due->span.start;
        while (!prepared.empty() && prepared.front().frames.span.start < due->span.start)
            prepared.pop_front();
        if (!prepared.empty() && prepared.front().frames.span == due->span) {
            PreparedPicture ready = std::move(prepared.front());
            prepared.pop_front();
            showPlayed(std::move(ready.picture), std::move(ready.frames));
        } else {
            awaited = std::move(due);
        }
    }
    // Whoever the picture's signals reached may have paused, seeked or replaced the item.
    if (!videoPipeline)
        return;
    prepareAhead();
    if (now >= duration()) {
        reachEnd();
        return;
    }
    int wait = presentIntervalMs;
    if (const auto next = videoPipeline->frontSpan()) {
        const double milliseconds = MediaTime::seconds(next->start - now) * 1000 / playbackRate;
        wait = std::clamp(int(std::ceil(milliseconds)), 1, longestPresentWaitMs);
    }
    presentTimer.start(wait);
}

void Player::prepareAhead() {
    if (!videoPipeline)
        return;
    if (awaited && preparing != awaited->span) {
        // The frame taken for the screen waits for the render thread in place of any other, so
        // that its picture is begun the moment the one being made is done: one taken before
        // whose picture was not begun never shows (a late picture being made still does).
        if (prepareFrame(*awaited))
            ++counts.droppedFrames;
        return;
    }
    if (preparing || prepared.size() >= aheadPictures)
        return;
    if (auto next = videoPipeline->frameAfter(prepared.empty() ? takenStart.value_or(-1)
                                                               : prepared.back().frames.span.start,
                                              clockTime()))
        prepareFrame(std::move(*next));
}

bool Player::prepareFrame(PlaybackFrames::Frames frames) {
    preparing = frames.span;
    const std::uint64_t generation = compositor->generation();
    CompositorRequest request = frames.request;
    return compositor->prepare(
        std::move(request), [this, frames = std::move(frames),
                             generation](QImage picture, std::int64_t, std::uint64_t) {
            QMetaObject::invokeMethod(
                this,
                [this, picture = std::move(picture), frames, generation]() mutable {
                    preparedPicture(std::move(picture), std::move(frames), generation);
                },
                Qt::QueuedConnection);
        });
}

void Player::preparedPicture(QImage picture, PlaybackFrames::Frames frames,
                             std::uint64_t generation) {
    if (generation != compositor->generation())
        return;
    const PlaybackFrames::Span span = frames.span;
    if (preparing == span)
        preparing.reset();
    if (takenStart && span.start <= *takenStart) {
        // The frame's time came while its picture was made: it shows now unless a newer one
        // already did.
        if (awaited && awaited->span == span)
            awaited.reset();
        if (!presentedStart || span.start > *presentedStart)
            showPlayed(std::move(picture), std::move(frames));
    } else if (videoPipeline) {
        prepared.push_back({std::move(picture), std::move(frames)});
    }
    prepareAhead();
}

void Player::showPlayed(QImage picture, PlaybackFrames::Frames frames) {
    presentedStart = frames.span.start;
    const std::int64_t time = frames.request.time;
    compositor->shown(std::move(frames.request));
    present(std::move(picture), time);
}

void Player::failPlaying(const QString& reason) {
    qWarning("Playback stopped decoding video: %s", qUtf8Printable(reason));
    pausedTime = clockTime();
    stopPipelines(false);
    playbackRate = 0;
    emit rateChanged(0);
    emit periodicTime(currentTime());
    item->fail(reason);
}

void Player::reachEnd() {
    pausedTime = duration();
    stopPipelines(false);
    playbackRate = 0;
    checkBoundaries();
    emit rateChanged(0);
    emit periodicTime(currentTime());
    showFrameAtCursor();
    if (!endReported) {
        endReported = true;
        emit didPlayToEnd();
    }
}

Player::BoundaryObserver Player::addBoundaryObserver(double seconds,
                                                     std::function<void()> reached) {
    const BoundaryObserver id = nextBoundary++;
    boundaries.push_back({id, MediaTime::ticks(seconds), std::move(reached)});
    return id;
}

void Player::removeBoundaryObserver(BoundaryObserver observer) {
    std::erase_if(boundaries, [observer](const Boundary& each) { return each.id == observer; });
}

void Player::checkBoundaries() {
    const std::int64_t from = boundariesCheckedTo;
    const std::int64_t to = clockTime();
    boundariesCheckedTo = to;
    std::vector<Boundary> due;
    std::vector<Boundary> waiting;
    for (Boundary& each : boundaries)
        (each.time > from && each.time <= to ? due : waiting).push_back(std::move(each));
    boundaries = std::move(waiting);
    // An observer may seek, pause or add observers of its own.
    for (Boundary& each : due)
        each.reached();
}

void Player::showFrameAtCursor() {
    // A decoder that fell behind leaves an older picture on screen: the cursor's own frame
    // replaces it (at the end, the last frame).
    const std::int64_t cursor = std::min(pausedTime, std::max<std::int64_t>(duration() - 1, 0));
    if (!shownSpan || cursor < shownSpan->start || cursor >= shownSpan->end)
        requestStill({pausedTime});
}

void Player::render(CompositorRequest request, PlaybackFrames::Span span, std::uint64_t seek) {
    shownSpan = span;
    const std::uint64_t generation = compositor->generation();
    const bool replaced = compositor->startRequest(
        std::move(request),
        [this, generation, seek](QImage picture, std::int64_t time, std::uint64_t) {
            QMetaObject::invokeMethod(
                this,
                [this, picture = std::move(picture), time, generation, seek]() mutable {
                    showRendered(std::move(picture), time, generation, seek);
                },
                Qt::QueuedConnection);
        });
    if (replaced)
        ++counts.droppedFrames;
}

void Player::showRendered(QImage picture, std::int64_t time, std::uint64_t generation,
                          std::uint64_t seek) {
    // A picture cancelled after it was made never reaches the screen.
    if (generation != compositor->generation())
        return;
    present(std::move(picture), time);
    if (seek != 0 && seek == seekGeneration && seekInFlight) {
        seekInFlight = false;
        finishSeek(true);
        emit periodicTime(currentTime());
        if (playbackRate != 0)
            startPipelines(pausedTime);
    }
}

void Player::present(QImage picture, std::int64_t time) {
    image = std::move(picture);
    openingShown = false;
    imageTime = MediaTime::seconds(time);
    ++counts.presentedFrames;
    emit frameChanged();
    if (observerTimer.isActive()) {
        // The timer waits longer than pictures come, so it runs only once they stop. It is put
        // back on every picture, also one that comes too soon after the timer's own run, or a
        // timer that ran just before a picture would keep running just before each next one.
        observerTimer.start(observerIntervalMs + observerIntervalMs / 2);
        if (std::chrono::steady_clock::now() - lastObserved >= observerWithPicture)
            observe();
    }
}

void Player::seek(double seconds, SeekCompletion completion) {
    seek(seconds, 0, 0, std::move(completion));
}

void Player::seek(double seconds, double toleranceBefore, double toleranceAfter,
                  SeekCompletion completion) {
    finishSeek(false);
    if (!item || item->status() == PlayerItem::Status::failed || !std::isfinite(seconds)) {
        if (completion)
            completion(false);
        return;
    }
    pendingCompletion = std::move(completion);
    requestStill({MediaTime::ticks(seconds), toleranceTicks(toleranceBefore),
                  toleranceTicks(toleranceAfter), 0});
}

void Player::cancelPendingSeeks() {
    if (!seekInFlight && !pendingCompletion)
        return;
    seeker->cancel();
    ++seekGeneration;
    seekInFlight = false;
    waitingStill.reset();
    finishSeek(false);
    if (playbackRate != 0 && item && item->status() == PlayerItem::Status::readyToPlay)
        startPipelines(pausedTime);
}

void Player::requestStill(Still still) {
    if (audioPipeline)
        pausedTime = clockTime();
    stopPipelines();
    if (still.step == 0)
        pausedTime = std::clamp<std::int64_t>(still.time, 0, std::max<std::int64_t>(duration(), 0));
    if (!item || item->status() != PlayerItem::Status::readyToPlay) {
        waitingStill = still;
        seekInFlight = true;
        return;
    }
    endReported = endReported && pausedTime >= duration();
    seekInFlight = true;
    lastStill = still;
    seeker->request({++seekGeneration, playingPlan(), still.step == 0 ? pausedTime : still.time,
                     still.toleranceBefore, still.toleranceAfter, still.step});
}

void Player::stillFound(SeekWorker::Result result) {
    if (result.generation != seekGeneration || !seekInFlight)
        return;
    if (result.error) {
        try {
            std::rethrow_exception(result.error);
        } catch (const std::exception& error) {
            qWarning("Seek found no picture: %s", error.what());
        }
        seekInFlight = false;
        finishSeek(false);
        return;
    }
    pausedTime = result.time;
    compositor->cancelAllPending();
    render(std::move(result.frames.request), result.frames.span, result.generation);
}

void Player::finishSeek(bool finished) {
    if (SeekCompletion completion = std::exchange(pendingCompletion, nullptr))
        completion(finished);
}

bool Player::canStepForward() const {
    return item && item->status() == PlayerItem::Status::readyToPlay && shownSpan &&
           shownSpan->end < duration();
}

bool Player::canStepBackward() const {
    return item && item->status() == PlayerItem::Status::readyToPlay && shownSpan &&
           shownSpan->start > 0;
}

void Player::step(int count) {
    if (count == 0 || !item || item->status() != PlayerItem::Status::readyToPlay)
        return;
    pause();
    finishSeek(false);
    // Steps asked for while one is still on its way add up.
    if (seekInFlight && lastStill.step != 0) {
        Still next = lastStill;
        next.step += count;
        requestStill(next);
    } else {
        requestStill({pausedTime, 0, 0, count});
    }
}

void Player::setVolume(float volume) {
    outputVolume = std::clamp(volume, 0.0f, 1.0f);
    audio->setGain(muted ? 0.0f : outputVolume);
}

void Player::setMuted(bool mute) {
    muted = mute;
    audio->setGain(muted ? 0.0f : outputVolume);
}

void Player::addAudioProcessor(std::shared_ptr<AudioProcessor> processor) {
    audio->addProcessor(std::move(processor));
}

void Player::removeAudioProcessor(const std::shared_ptr<AudioProcessor>& processor) {
    audio->removeProcessor(processor);
}

Player::Statistics Player::statistics() const {
    Statistics result = counts;
    if (videoPipeline) {
        const VideoPipeline::Statistics pipeline = videoPipeline->statistics();
        result.skippedFrames += pipeline.skippedFrames;
        result.allocatedPictures += pipeline.allocatedImages;
    }
    return result;
}

const AudioOutput& Player::audioOutput() const {
    return audio->output();
}

} // namespace morvane::av
