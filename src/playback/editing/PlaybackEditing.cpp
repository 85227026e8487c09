/*
 * Drives the editor's player forwards, backwards and frame by frame, and keeps the timeline cursor
 * in step with it. seek() moves the cursor at once and lets the player follow; seekLanded() later
 * starts playback or sounds the frame, and seekIdentifier tells it whether its seek is still the
 * latest. Forward playback moves the cursor through handlePlaybackTime(), while reverse playback
 * is a timer that issues one seek after another against a clock. playbackIntent records that
 * motion is wanted, and pauseTransport() is the common stop that clears it. installPlayerItem()
 * puts a new item in the player and seeks it to the cursor.
 */
#include "playback/editing/PlaybackEditing.h"

#include "core/KeyframeMath.h"
#include "core/MorvaneError.h"
#include "core/UserAlert.h"
#include "editor/EditorViewModel.h"
#include "platform/CancelledError.h"
#include "platform/DescribedError.h"
#include "platform/TemporaryFolder.h"
#include "platform/Uuid.h"
#include "platform/WorkerTask.h"
#include "platform/av/MediaAsset.h"
#include "platform/av/MediaTime.h"
#include "playback/editing/FrameAudioPlayer.h"
#include "playback/editing/PlaybackCommands.h"
#include "playback/editing/SeekPreviewEditing.h"
#include "playback/editing/VideoAudioPlayback.h"
#include "playback/editing/VideoAudioPreviewEditing.h"
#include "tools/FileSystemError.h"
#include "tools/ProcessRunner.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <limits>
#include <sys/stat.h>

namespace morvane {
namespace {

// The player counts as already at a time within 1/600 000 s of it.
constexpr double onTargetTolerance = 1.0 / 600000;
// A cursor change smaller than this counts as none.
constexpr double cursorEpsilon = 1e-6;
// Keyframe comparisons.
constexpr double keyframeMargin = 1e-5;
// Integer division gives 33 ms between reverse ticks, about 30 a second.
constexpr int reverseIntervalMs = 1000 / 30;

// Prefers the description that a DescribedError carries for the user; any other exception shows
// its what() text, read as UTF-8.
QString errorText(const std::exception& error) {
    if (const auto* described = dynamic_cast<const DescribedError*>(&error))
        return described->errorDescription();
    return QString::fromUtf8(error.what());
}

// A seek time on the engine's tick grid (70 560 000 per second), back in seconds.
double onTickGrid(double seconds) {
    // The round trip through whole ticks gives the value the player can really stand on, so a
    // landing can be compared with its target without a rounding difference of its own.
    return av::MediaTime::seconds(av::MediaTime::ticks(seconds));
}

} // namespace

// The observed values come first, with handlers that carry a change over to the player, the
// reverse clock or the frame sound. The connections and helper objects follow in the body, once
// the fields they use exist.
PlaybackEditing::PlaybackEditing(EditorContext& editorContext)
    : isPlaying(&editorContext.notifications, Topic::transport, false),
      isPlayingBackward(&editorContext.notifications, Topic::transport, false),
      loopSelection(&editorContext.notifications, Topic::transport, false),
      volume(&editorContext.notifications, Topic::transport, 1.0,
             [this](const double&) {
                 // The running snippet has an output of its own, so the player's volume does not
                 // reach it and it is set separately. At zero the snippet and any pending read are
                 // dropped rather than played unheard.
                 player().setVolume(float(volume.get()));
                 if (frameAudioPlayer)
                     frameAudioPlayer->setVolume(float(volume.get()));
                 if (volume <= 0)
                     cancelFrameAudioPreview();
             }),
      frameAudioEnabled(&editorContext.notifications, Topic::transport, true),
      playbackRate(&editorContext.notifications, Topic::transport, 1.0f,
                   [this](const float&) {
                       // Choosing a playback rate ends the shuttle's own rate. The player gets the
                       // new rate only while it plays forwards, because setting a rate is also how
                       // this class starts the player: a paused one would begin to run.
                       shuttleRate = std::nullopt;
                       if (isPlaying && !isPlayingBackward)
                           player().setRate(playbackRate);
                   }),
      shuttleRate(&editorContext.notifications, Topic::transport, std::nullopt,
                  [this](const std::optional<float>&) {
                      // In reverse the speed comes from the clock and not from the player's rate,
                      // so a shuttle change has to be passed to the clock together with the
                      // present time.
                      if (reversePlaybackClock)
                          reversePlaybackClock->setRate(transportPlaybackRate(), uptime());
                  }),
      timelineFocusRequest(&editorContext.notifications, Topic::transport, 0),
      timelineStepVisibilityRequest(&editorContext.notifications, Topic::transport, 0),
      isFullScreenPlayback(&editorContext.notifications, Topic::selection, false),
      isPreparingPreview(&editorContext.notifications, Topic::jobs, false),
      isProxyPreview(&editorContext.notifications, Topic::jobs, false),
      previewFailed(&editorContext.notifications, Topic::jobs, false), context(editorContext),
      frameAudioOutput(editorContext.frameAudioOutput
                           ? editorContext.frameAudioOutput
                           : FrameAudioOutputFactory(av::makeDefaultAudioOutput)),
      playerItemForFile(editorContext.playerItemForFile
                            ? editorContext.playerItemForFile
                            : PlayerItemFactory([](const QString& path) {
                                  return av::PlayerItem::forFile(path);
                              })) {
    // Frame sound is on when there are no preferences or none has been stored for it.
    if (const auto& preferences = model().userDefaults())
        frameAudioEnabled = preferences->boolean(UserDefaults::frameAudioEnabled).value_or(true);
    // The state is worked out on a later turn from what holds then, not from the moment of the
    // signal. Reverse playback has to be asked for separately, since the player stays paused and
    // only seeks, so its rate is 0.
    QObject::connect(&player(), &av::Player::rateChanged, &context.notifications, [this] {
        QMetaObject::invokeMethod(
            &context.notifications,
            [this] { isPlaying = isPlayingBackward || player().rate() != 0; },
            Qt::QueuedConnection);
    });
    QObject::connect(&player(), &av::Player::audioOutputFailed, &context.notifications,
                     [this](const QString& device) {
                         model().presentAlert(UserAlert(
                             QStringLiteral("Звук недоступен"),
                             QStringLiteral("Не удалось вывести звук на устройство «%1». Видео "
                                            "воспроизводится без звука.")
                                 .arg(device)));
                     });
    // Reads the player's time again when the queued call runs, so a report that waited in the
    // queue cannot put an old time under the cursor.
    QObject::connect(&player(), &av::Player::periodicTime, &context.notifications, [this] {
        QMetaObject::invokeMethod(
            &context.notifications, [this] { handlePlaybackTime(player().currentTime()); },
            Qt::QueuedConnection);
    });
    context.activity.add(EditorActivity::Kind::job, QStringLiteral("isPreparingPreview"),
                         [this] { return isPreparingPreview.get(); });
    // Made last, since both helpers receive a reference to this object and the commands act on it.
    seekPreviews = std::make_unique<SeekPreviewEditing>(context, *this);
    editedPreview = std::make_unique<VideoAudioPreviewEditing>(context, *this);
    registerPlaybackCommands(*this, context);
}

// The reverse timer goes first so that no further tick can start a seek while the rest is taken
// down.
PlaybackEditing::~PlaybackEditing() {
    reverseRun.reset();
    frameAudioPlayer.reset();
    QObject::disconnect(itemObserver);
    QObject::disconnect(endObserver);
}

std::shared_ptr<av::PlayerItem> PlaybackEditing::makePlayerItem(const QString& path) const {
    return playerItemForFile(path);
}

std::shared_ptr<av::PlayerItem>
PlaybackEditing::compositionItem(av::Composition composition) const {
    return seekPreviews->compositionItem(std::move(composition));
}

// The speed playback hook has precedence: when it is set and returns true, the added audio is not
// asked to build a preview of its own.
void PlaybackEditing::prepareVideoAudioPreview() {
    if (speedPlayback && speedPlayback())
        return;
    if (addedAudio)
        addedAudio->prepareVideoAudioPreview();
}

// The flag is set before the proxy is asked for, so playing is refused meanwhile. If
// preparePreview() returns early, for instance without ffmpeg, the flag stays set until an item is
// installed or the document is cleared.
void PlaybackEditing::sourceUnplayable() {
    previewFailed = true;
    preparePreview();
}

void PlaybackEditing::endShuttle() {
    shuttleRate = std::nullopt;
}

void PlaybackEditing::setPreviewFailed(bool value) {
    previewFailed = value;
}

void PlaybackEditing::requestTimelineFocus() {
    timelineFocusRequest = timelineFocusRequest + 1;
}

// Lets the cursor and the picture stand at different times. preservesPausedCursor stops
// handlePlaybackTime() from overwriting the stored cursor with the player's time while it is
// paused. This goes to the player directly, so no seekIdentifier is issued and no landing is
// awaited.
void PlaybackEditing::showHeldFrame(double cursorTime, double playerTime) {
    preservesPausedCursor = true;
    model().storeCurrentTime(cursorTime);
    if (player().currentItem())
        player().seek(outputTime(playerTime), 0, 0);
}

void PlaybackEditing::previewEffectBoundary(double start, double end,
                                            std::optional<double> previousStart,
                                            std::optional<double> previousEnd) {
    constexpr double moved = 1e-7;
    // The playhead lands on the last frame inside the range: half a frame before its end, by at
    // least the smallest step the player tells apart.
    constexpr double smallestStep = 1.0 / 600000;
    // When just the start was dragged, the playhead shows the start. In other cases, including a
    // range with no previous bounds, it shows the last frame, and an empty or inverted range
    // leaves it where it is.
    const bool onlyStartMoved = previousStart && previousEnd &&
                                std::abs(start - *previousStart) > moved &&
                                std::abs(end - *previousEnd) < moved;
    if (onlyStartMoved) {
        pauseTransport(false);
        scrub(start);
    } else if (start < end) {
        // With frames of 0.04 s and a range from 2 to 5 s the margin is 0.02 and the playhead goes
        // to 4.98. A range of only 0.01 s uses half its length instead, so the playhead stays
        // inside it.
        const double margin = std::max(model().frameDuration() / 2, smallestStep);
        pauseTransport(false);
        scrub(std::max(start, end - std::min((end - start) / 2, margin)));
    }
}

void PlaybackEditing::releasePlayer() {
    player().replaceCurrentItem(nullptr);
    seekPreviews->clearSeekPreview();
}

// Returns the transport to the state without a document. The transport stops first, and the proxy
// folder is deleted only after the player has let go of its item, which may be playing from there.
void PlaybackEditing::clearDocument() {
    pauseTransport(false);
    isFullScreenPlayback = false;
    isSeeking = false;
    // A landing still queued for the old document no longer matches and is ignored by
    // seekLanded().
    seekIdentifier = QUuid::createUuid();
    QObject::disconnect(itemObserver);
    QObject::disconnect(endObserver);
    player().replaceCurrentItem(nullptr);
    baseVideo.reset();
    seekPreviews->clearSeekPreview();
    editedPreview->clearPrepared();
    cleanupPreview();
    previewAudioStreamIndex.reset();
    previewFailed = false;
    isProxyPreview = false;
    isPreparingPreview = false;
}

// ---------------------------------------------------------------------------------------------
// Derived state

bool PlaybackEditing::itemIsReady() const {
    const auto& item = player().currentItem();
    return item && item->status() == av::PlayerItem::Status::readyToPlay;
}

// Without a source, or while the source returns none, output time and source time are the same.
// With a clock, the cursor, IN and OUT are source times and the player runs in output time, so
// every value crossing between them goes through outputTime() or sourceTime().
void PlaybackEditing::setSpeedClockSource(std::function<std::optional<VideoSpeedClock>()> source) {
    speedClockSource = std::move(source);
}

std::optional<VideoSpeedClock> PlaybackEditing::installedSpeedClock() const {
    return speedClockSource ? speedClockSource() : std::nullopt;
}

double PlaybackEditing::outputTime(double source) const {
    const auto clock = installedSpeedClock();
    return clock ? clock->outputTime(source) : source;
}

double PlaybackEditing::sourceTime(double output) const {
    const auto clock = installedSpeedClock();
    return clock ? clock->sourceTime(output) : output;
}

// Uses the steady clock, so a change of the system's wall clock cannot make reverse playback jump.
double PlaybackEditing::uptime() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Reverse playback is tested on its own because the player's rate is 0 then.
bool PlaybackEditing::isTimelinePlaybackAdvancing() const {
    return isPlayingBackward || (isPlaying && player().rate() > 0);
}

// Gives the time the user sees at this moment, which can be ahead of the stored cursor. In reverse
// it comes from the clock between two landed frames, in forward playback from the player, and
// otherwise from the cursor. During a pending forward seek the cursor already holds the target, so
// the player's old position is not used.
double PlaybackEditing::timelinePresentationTime() const {
    const EditorViewModel& editor = model();
    const double length = editor.duration();
    if (isPlayingBackward && reversePlaybackClock) {
        const double t = sourceTime(reversePlaybackClock->outputTime(uptime()));
        return KeyframeMath::clamped(t, 0, length);
    }
    if (!isSeeking && playbackIntent && player().rate() > 0) {
        const double a = player().currentTime();
        if (std::isfinite(a)) {
            // Within the selection the time stops at OUT: with OUT at 10 s and the player already
            // at 10.02, the result is 10.
            const double limit =
                playbackScope == PlaybackScope::source ? length : editor.outPoint.get();
            return KeyframeMath::clamped(std::min(limit, sourceTime(a)), 0, length);
        }
    }
    return editor.currentTime;
}

// The identity is given only for an item installed for the document now loaded. It changes with
// each install that does not keep the surface, so a holder of the old value can tell that the
// surface is new.
std::optional<QUuid> PlaybackEditing::previewSurfaceIdentity() const {
    if (player().currentItem() && previewSurfaceLoad == model().loadIdentifier())
        return previewSurfaceRevision;
    return std::nullopt;
}

// Non-null only when the last install kept the preview surface and its item is still the current
// one, belongs to this load and has not failed.
std::shared_ptr<av::PlayerItem> PlaybackEditing::previewSurfaceReplacement() const {
    const std::shared_ptr<av::PlayerItem>& current = player().currentItem();
    if (!current || previewSurfaceLoad != model().loadIdentifier() || previewFailed ||
        current != speedPreviewSurfaceItem.lock() ||
        current->status() == av::PlayerItem::Status::failed)
        return nullptr;
    return current;
}

std::optional<SeekPreviewCache::PlayedAsset> PlaybackEditing::seekPreviewOriginalAsset() const {
    return seekPreviews->seekPreviewOriginalAsset();
}

const std::optional<SeekPreviewStill>& PlaybackEditing::seekPreviewHandoff() const {
    return seekPreviews->seekPreviewHandoff();
}

bool PlaybackEditing::canPresentFullScreenPlayback() const {
    const EditorViewModel& editor = model();
    return editor.sourceURL->has_value() && player().currentItem() && !previewFailed &&
           !editor.isBusy();
}

// ---------------------------------------------------------------------------------------------
// Forward transport

void PlaybackEditing::toggleSelectionPlayback() {
    togglePlayback(PlaybackScope::selection);
}

void PlaybackEditing::playSelectionFrom(double time) {
    startForwardPlayback(time, PlaybackScope::selection, std::nullopt);
}

void PlaybackEditing::togglePlaybackFromCursor() {
    togglePlayback(PlaybackScope::source);
}

// Playback in either scope is paused by either command, because the pause looks at playbackIntent
// alone. That flag changes at once, whereas isPlaying may follow the player a turn later.
void PlaybackEditing::togglePlayback(PlaybackScope scope) {
    EditorViewModel& editor = model();
    if (!editor.sourceURL->has_value() || previewFailed || editor.isBusy())
        return;
    if (playbackIntent) {
        pauseAtPresentedCursor(false);
        return;
    }
    const double length = editor.duration();
    double start = 0;
    if (scope == PlaybackScope::source) {
        // From the cursor, playback is refused at the end of the timeline. Selection playback
        // ignores the cursor and begins at IN, provided that IN lies before the end and OUT after
        // IN.
        start = editor.currentTime;
        if (!(start < length))
            return;
    } else {
        start = editor.inPoint;
        if (!(editor.inPoint < length && editor.outPoint > editor.inPoint))
            return;
    }
    startForwardPlayback(start, scope, std::nullopt);
}

void PlaybackEditing::startForwardPlayback(double time, PlaybackScope scope,
                                           std::optional<float> shuttle) {
    // Starts in one of three ways: by letting a seek already under way resume, by starting the
    // player where it stands, or by a new seek that resumes on landing.
    EditorViewModel& editor = model();
    seekPreviews->transportStarts(1);
    // Both flags are read before pauseTransport(), which ends reverse playback and forgets a
    // pending native step.
    const bool wasReverse = isPlayingBackward;
    const bool stepPending = nativeFrameStep.has_value();
    pauseTransport(false);
    playbackScope = scope;
    playbackIntent = true;
    shuttleRate = shuttle;
    if (!wasReverse) {
        if (isSeeking) {
            // The seek under way already goes to this time, so it only has to resume on landing.
            // pauseTransport() has just cleared that wish, which is why it is set again.
            if (time == editor.currentTime) {
                resumeAfterSeek = true;
                return;
            }
            seek(time, true);
            return;
        }
        // A seek is spared when the player already stands on the target, so playback begins
        // without delay. After an unfinished native step or after reverse playback the position is
        // not relied on, and the seek below is taken.
        if (!stepPending && itemIsReady()) {
            const double target = onTickGrid(outputTime(time));
            const double now = player().currentTime();
            if (std::isfinite(now) && std::abs(now - target) <= onTargetTolerance) {
                if (editor.currentTime != time)
                    editor.storeCurrentTime(time);
                player().setRate(transportPlaybackRate());
                return;
            }
        }
    }
    seek(time, true);
}

void PlaybackEditing::shuttleForward() {
    EditorViewModel& editor = model();
    const double t = timelinePresentationTime();
    if (editor.isBusy() || previewFailed || t >= editor.duration() || !itemIsReady())
        return;
    // Already running forwards: the first press from normal playback sets 1x, later ones double it
    // through 2, 4 and 8 up to 16. The scope becomes the whole source, so the shuttle runs on past
    // OUT.
    if (playbackIntent && !isPlayingBackward) {
        playbackScope = PlaybackScope::source;
        const float rate =
            shuttleRate->has_value() ? std::min(2 * *shuttleRate.get(), 16.0f) : 1.0f;
        shuttleRate = rate;
        // During a seek the new rate is only stored; seekLanded() takes the rate afresh when it
        // starts the player.
        if (!isSeeking && player().rate() != rate)
            player().setRate(rate);
        return;
    }
    startForwardPlayback(t, PlaybackScope::source, 1.0f);
}

// The common stop for every kind of motion, harmless when nothing moves. A forward seek under way
// is not cancelled: its landing finds resumeAfterSeek cleared and leaves the player paused.
// preservingKeyHold keeps the held K alive for a pause or a frame step that K itself is part of.
void PlaybackEditing::pauseTransport(bool preservingKeyHold) {
    if (!preservingKeyHold)
        keyHold.reset();
    nativeFrameStep.reset();
    cancelFrameAudioPreview();
    resumeAfterSeek = false;
    if (playbackIntent) {
        playbackIntent = false;
        stopReversePlayback();
        shuttleRate = std::nullopt;
    }
    stopReversePlayback();
    if (shuttleRate->has_value())
        shuttleRate = std::nullopt;
    // Time reports that arrive after the pause must not move the cursor, so it is held until the
    // player runs again or a native step asks for its result.
    preservesPausedCursor = true;
    if (player().rate() != 0)
        player().pause();
    // Set here at once, since the player's own rateChanged reaches isPlaying only on a later turn.
    if (isPlaying)
        isPlaying = false;
}

void PlaybackEditing::pauseKeyboardTransport() {
    pauseAtPresentedCursor(true);
}

void PlaybackEditing::pauseAtPresentedCursor(bool preservingKeyHold) {
    EditorViewModel& editor = model();
    // Read before the pause, because pauseTransport() drops the reverse clock and sets the
    // player's rate to 0, and both feed this value.
    double t = timelinePresentationTime();
    // The player shows the last landed frame while the clock has moved on, so a seek brings the
    // picture to the time the cursor takes.
    if (isPlayingBackward) {
        pauseTransport(preservingKeyHold);
        seek(t);
        return;
    }
    // The player's time is used below only if it was really running; while a seek is pending it
    // could still be the position before the seek.
    const bool advancing = !isSeeking && playbackIntent && player().rate() > 0;
    pauseTransport(preservingKeyHold);
    const double p = player().currentTime();
    if (advancing && std::isfinite(p)) {
        const double limit =
            playbackScope == PlaybackScope::source ? editor.duration() : editor.outPoint.get();
        const bool soundHeard =
            !editor.selectionOriginalAudioMuted && editor.selectedAudioTrack().has_value();
        if (soundHeard) {
            // The paused position lies on the 48 kHz grid, one sample after the floor of the
            // player's time, and is reached by an exact seek.
            const std::int64_t sample =
                av::MediaTime::ticksToUnits(av::MediaTime::ticks(p),
                                            VideoFrameAudioPreview::sampleRate) +
                1;
            // For a player time of 1.00001 s the floor is sample 48000, so the position becomes
            // 48001 / 48000, about 1.0000208 s.
            const double heard = av::MediaTime::seconds(
                av::MediaTime::unitsToTicks(sample, VideoFrameAudioPreview::sampleRate));
            seek(KeyframeMath::clamped(sourceTime(heard), 0, limit));
            return;
        }
        t = KeyframeMath::clamped(sourceTime(p), 0, limit);
    }
    // Without sound the player is already on the shown frame, so storing the cursor is enough and
    // no seek is made.
    editor.storeCurrentTime(t);
    if (const std::shared_ptr<av::PlayerItem> item = player().currentItem())
        seekPreviews->offerSeekPreview(item);
}

void PlaybackEditing::requestTimelineStepVisibility() {
    timelineStepVisibilityRequest = timelineStepVisibilityRequest + 1;
}

void PlaybackEditing::keyboardPausePressed(const void* context) {
    // pauseKeyboardTransport() keeps the key hold that begin() has just opened. An ordinary pause
    // would reset it, and the release of the key could not be told from a stray one.
    if (keyHold.begin(isTransportRunning(), context))
        pauseKeyboardTransport();
}

void PlaybackEditing::keyboardPauseReleased(const void* context) {
    if (keyHold.end(context))
        togglePlaybackFromCursor();
}

void PlaybackEditing::keyboardBackwardPressed(const void* context) {
    // With K held, J is a frame step with sound; useFrameChord() decides this, and otherwise J is
    // the shuttle. keyboardForwardPressed() does the same for L.
    if (keyHold.useFrameChord(context))
        stepFrames(-1, true);
    else
        shuttleBackward();
}

void PlaybackEditing::keyboardForwardPressed(const void* context) {
    if (keyHold.useFrameChord(context))
        stepFrames(1, true);
    else
        shuttleForward();
}

void PlaybackEditing::resetTransportKeyHold() {
    keyHold.reset();
}

// ---------------------------------------------------------------------------------------------
// Seeking and the playhead

void PlaybackEditing::seek(double time, bool resumePlayback, std::optional<bool> frameStepAudio) {
    // frameStepAudio has three meanings: none is a plain seek, false a silent frame step and true
    // a step whose frame is to be heard. Either kind of step also asks the timeline to show the
    // cursor if it moves. An empty timeline or a non-finite time changes nothing.
    EditorViewModel& editor = model();
    const double length = editor.duration();
    if (!(length > 0) || !std::isfinite(time))
        return;
    // A stale proxy gives way to its original before the seek proceeds.
    seekPreviews->restoreUnavailableSeekPreview();
    // Old work is ended before the new seek's state is written. In particular,
    // stopReversePlayback() clears playbackIntent, isSeeking and seekIdentifier when a reverse run
    // is active, so a caller that wants playback to resume must end such a run before it sets
    // playbackIntent.
    nativeFrameStep.reset();
    cancelFrameAudioPreview();
    stopReversePlayback();
    const double target = KeyframeMath::clamped(time, 0, length);
    if (frameStepAudio && target != editor.currentTime)
        requestTimelineStepVisibility();
    // Each seek takes a new identifier, so landings of earlier seeks no longer match and are
    // dropped.
    seekIdentifier = QUuid::createUuid();
    isSeeking = true;
    resumeAfterSeek = resumePlayback;
    preservesPausedCursor = true;
    seekPreviews->seekStarts(outputTime(target));
    // The cursor shows the target at once, and handlePlaybackTime() ignores the player until
    // isSeeking is cleared.
    editor.storeCurrentTime(target);
    // The revision is taken after cancelFrameAudioPreview() has raised it. Any later cancellation
    // raises it again, and the landing then stays silent.
    const std::optional<std::uint64_t> audition =
        frameStepAudio == true ? std::optional(audioRevision) : std::nullopt;
    editor.jobRegistry().cancel(videoAudioSeekJobSlot);
    const std::shared_ptr<av::PlayerItem>& item = player().currentItem();
    // When the item has a live mixer for added audio, its sound is fetched for the target first
    // and the player seeks afterwards. The slot holds one such fetch, and a newer seek cancels the
    // one before it.
    if (std::shared_ptr<VideoAudioLiveMixer> mixer =
            addedAudio && item ? addedAudio->liveMixerFor(item) : nullptr) {
        editor.jobRegistry().start(
            videoAudioSeekJobSlot, [this, mixer, target, audition,
                                    identifier = seekIdentifier](CancellationTokenPtr token) {
                return seekAfterPrefetch(mixer, target, identifier, audition, std::move(token));
            });
        return;
    }
    if (item) {
        performPlayerSeek(target, seekIdentifier, audition, true);
    } else {
        // With no item nothing will land, so the seek ends here with only the cursor moved.
        isSeeking = false;
        resumeAfterSeek = false;
    }
}

QCoro::Task<void> PlaybackEditing::seekAfterPrefetch(std::shared_ptr<VideoAudioLiveMixer> mixer,
                                                     double time, QUuid identifier,
                                                     std::optional<std::uint64_t> audition,
                                                     CancellationTokenPtr token) {
    // The document can go away while the fetch is awaited, so it is watched through this pointer
    // and tested before any member is used again.
    const QPointer<EditorViewModel> self(&model());
    std::optional<QString> failure;
    try {
        QCoro::Task<void> prefetching = mixer->prefetch(time, token);
        co_await std::move(prefetching);
        token->checkCancellation();
    } catch (const CancelledError&) {
        co_return;
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    // A newer seek, a new document or a stopped reverse run may have replaced the identifier
    // during the wait; their state must not be touched.
    if (!self || token->isCancelled() || seekIdentifier != identifier)
        co_return;
    if (failure) {
        // The sound cannot follow the seek: the transport stops where the cursor is.
        if (addedAudio)
            addedAudio->showVideoAudioNotice(*failure);
        isSeeking = false;
        playbackIntent = false;
        stopReversePlayback();
        shuttleRate = std::nullopt;
        pauseTransport(false);
        co_return;
    }
    // The item is looked up again, since it may have been removed or exchanged during the fetch.
    if (player().currentItem()) {
        performPlayerSeek(time, identifier, audition, true);
    } else {
        isSeeking = false;
        resumeAfterSeek = false;
    }
}

void PlaybackEditing::performPlayerSeek(double time, QUuid identifier,
                                        std::optional<std::uint64_t> audition, bool canRetry) {
    // The callback holds the item weakly, so a pending seek does not keep a replaced item alive.
    const std::weak_ptr<av::PlayerItem> item = player().currentItem();
    const double target = onTickGrid(outputTime(time));
    const QPointer<EditorViewModel> self(&model());
    // Both tolerances are 0 because frame steps, scrubbing and the check in seekLanded() need the
    // exact position and not a nearby keyframe.
    player().seek(
        target, 0, 0,
        [this, self, item, time, target, identifier, audition, canRetry](bool finished) {
            // The landing is decided on a later turn, never inside the player's call.
            if (!self)
                return;
            QMetaObject::invokeMethod(
                self.data(),
                [this, self, item, time, target, identifier, audition, canRetry, finished] {
                    if (self)
                        seekLanded(item, time, target, identifier, audition, canRetry, finished);
                },
                Qt::QueuedConnection);
        });
}

// Settles a seek. A landing counts only if its item is still alive and current and its identifier
// is the latest; otherwise a newer seek owns isSeeking and nothing here may change it.
void PlaybackEditing::seekLanded(const std::weak_ptr<av::PlayerItem>& weakItem, double time,
                                 double target, QUuid identifier,
                                 std::optional<std::uint64_t> audition, bool canRetry,
                                 bool finished) {
    const std::shared_ptr<av::PlayerItem> item = weakItem.lock();
    if (!item || seekIdentifier != identifier || player().currentItem() != item)
        return;
    const auto finish = [this] {
        isSeeking = false;
        resumeAfterSeek = false;
    };
    const double now = player().currentTime();
    // Nothing is to play, either because the seek was made at rest or because a pause came
    // meanwhile. The seek is over even if the player reports it as unfinished, but then no sound
    // or preview follows.
    if (!resumeAfterSeek || !playbackIntent) {
        finish();
        if (!finished)
            return;
        // An equal revision means that nothing has cancelled frame sound since the seek began.
        if (audition && *audition == audioRevision)
            previewFrameAudio(item, now);
        else
            seekPreviews->offerSeekPreview(item);
        return;
    }
    // Playback starts only from the target itself. A position off by more than 1/600000 s counts
    // as a missed seek even if the player calls it finished.
    if (finished && std::isfinite(now) && std::abs(now - target) <= onTargetTolerance) {
        finish();
        player().setRate(transportPlaybackRate());
        return;
    }
    // One repeat is allowed. It passes false for canRetry, so a second miss ends in a pause
    // instead of an endless series of seeks. No sound is requested, since this path leads to
    // playback.
    if (canRetry && item->status() != av::PlayerItem::Status::failed) {
        performPlayerSeek(time, identifier, std::nullopt, false);
        return;
    }
    finish();
    pauseTransport(false);
}

// The way user jumps reach the player: it ends any motion and then seeks, with the target clamped
// to the timeline.
void PlaybackEditing::scrub(double time) {
    EditorViewModel& editor = model();
    const double length = editor.duration();
    if (!(length > 0) || !std::isfinite(time))
        return;
    const double target = KeyframeMath::clamped(time, 0, length);
    // When everything is at rest and both cursor and player are already on the target, no new seek
    // is made. The key hold and frame sound are still ended, as a real scrub would do.
    const bool idle = !playbackIntent && !isPlaying && !isPlayingBackward && player().rate() == 0 &&
                      !nativeFrameStep && !isSeeking;
    if (idle && editor.currentTime == target &&
        std::abs(player().currentTime() - onTickGrid(outputTime(target))) <= onTargetTolerance) {
        keyHold.reset();
        cancelFrameAudioPreview();
        return;
    }
    pauseTransport(false);
    seek(target);
}

void PlaybackEditing::jumpToIn() {
    scrub(model().inPoint);
}

void PlaybackEditing::jumpToOut() {
    scrub(model().outPoint);
}

// Counts from the stored cursor, and scrub() clamps the result: 5 seconds back from 3 s gives 0.
void PlaybackEditing::seekBy(double seconds) {
    scrub(model().currentTime + seconds);
}

void PlaybackEditing::handlePlaybackTime(double seconds) {
    EditorViewModel& editor = model();
    // While a seek is pending the cursor already holds the target, and the player's time would
    // pull it back.
    if (!std::isfinite(seconds) || !editor.sourceURL->has_value() || isSeeking)
        return;
    const double length = editor.duration();
    // A native step has no landing callback. It counts as done at the first report where the
    // player's time has moved in the step's direction, and until then the cursor keeps its place.
    if (nativeFrameStep) {
        const std::shared_ptr<av::PlayerItem> item = nativeFrameStep->item.lock();
        if (!item || player().currentItem() != item) {
            // The item was exchanged before the step showed up, so its start time means nothing
            // for the new one.
            nativeFrameStep.reset();
            return;
        }
        const double now = player().currentTime();
        const bool moved =
            std::isfinite(now) &&
            (nativeFrameStep->forward ? now > nativeFrameStep->from : now < nativeFrameStep->from);
        if (moved) {
            const bool audition = nativeFrameStep->audition;
            nativeFrameStep.reset();
            preservesPausedCursor = true;
            const double t = KeyframeMath::clamped(sourceTime(now), 0, length);
            // A change below a microsecond is no new frame, so the cursor is not stored again and
            // no sound is played.
            if (std::abs(t - editor.currentTime) > cursorEpsilon) {
                requestTimelineStepVisibility();
                editor.storeCurrentTime(t);
                if (audition)
                    previewFrameAudio(item, now);
            }
        }
        return;
    }
    // At rest the cursor keeps the value a pause or seek gave it, which may differ from the
    // player's time. Once the player runs, it leads the cursor again.
    if (preservesPausedCursor && player().rate() == 0)
        return;
    if (player().rate() != 0)
        preservesPausedCursor = false;
    editor.storeCurrentTime(KeyframeMath::clamped(sourceTime(seconds), 0, length));

    if (playbackScope == PlaybackScope::selection && playbackIntent && player().rate() != 0) {
        // Reports come at intervals and can step over OUT, so the range ends half a frame early.
        // With frames of 0.04 s and OUT at 10 s the end is taken from 9.98 s on; without media
        // information 1/60 s is used.
        const double guard =
            editor.mediaInfo->has_value() ? editor.mediaInfo.get()->frameDuration * 0.5 : 1.0 / 60;
        if (editor.currentTime >= editor.outPoint - guard) {
            if (loopSelection) {
                restartSelection();
            } else {
                playbackIntent = false;
                stopReversePlayback();
                shuttleRate = std::nullopt;
                pauseTransport(false);
                // Brings cursor and picture exactly onto OUT, wherever within or past the last
                // half frame the report came.
                seek(editor.outPoint);
            }
        }
    }
}

void PlaybackEditing::restartSelection() {
    // Both a time report near OUT and the item's end can ask for the restart. The first one sets
    // isSeeking through seek(), so the second returns here.
    if (isSeeking || !playbackIntent || playbackScope != PlaybackScope::selection)
        return;
    pauseTransport(false);
    // pauseTransport() has cleared the intent, and without it seekLanded() would leave the player
    // paused at IN. The shuttle rate is not put back.
    playbackIntent = true;
    seek(model().inPoint, true);
}

// ---------------------------------------------------------------------------------------------
// Silent reverse playback

void PlaybackEditing::shuttleBackward() {
    if (model().isBusy() || previewFailed || !(timelinePresentationTime() > 0) || !itemIsReady())
        return;
    float rate = 1;
    // Already in reverse: each press doubles the rate up to 16, for example 1, 2, 4. A run begun
    // by toggleBackwardPlayback() has no shuttle rate, so its first press gives 1.
    if (isPlayingBackward && playbackIntent) {
        if (!shuttleRate->has_value())
            rate = 1;
        else if (*shuttleRate.get() >= 1)
            rate = std::min(2 * *shuttleRate.get(), 16.0f);
        else
            rate = 2;
    } else {
        playBackwardFromCursor();
        // The start can be refused, and a shuttle rate must not be left behind then.
        if (!isPlayingBackward)
            return;
    }
    // Set after the start, because starting passes through pauseTransport(), which clears it. The
    // change handler hands the rate to the reverse clock.
    shuttleRate = rate;
}

void PlaybackEditing::toggleBackwardPlayback() {
    if (isPlayingBackward)
        pauseAtPresentedCursor(false);
    else
        playBackwardFromCursor();
}

void PlaybackEditing::playBackwardFromCursor() {
    EditorViewModel& editor = model();
    seekPreviews->transportStarts(-1);
    // Read before the transport stops, while the forward player or an earlier reverse clock can
    // still tell the shown time.
    const double t = timelinePresentationTime();
    if (editor.isBusy() || previewFailed || !(t > 0) || !editor.sourceURL->has_value() ||
        !itemIsReady())
        return;
    const std::shared_ptr<av::PlayerItem> item = player().currentItem();
    stopReversePlayback();
    pauseTransport(false);
    // A forward seek still under way would compete with the reverse seeks. It is cancelled in the
    // player, and the new identifier makes its landing void.
    player().cancelPendingSeeks();
    seekIdentifier = QUuid::createUuid();
    isSeeking = false;
    preservesPausedCursor = true;

    const std::int64_t compositionFrame = item->videoComposition().frameDuration;
    double frame =
        compositionFrame > 0 ? av::MediaTime::seconds(compositionFrame) : editor.frameDuration();
    // The first step reaches one frame ahead, taken from the composition if it has a fixed frame
    // length. It is capped at 0.25 s for sources with very long frames and is 1/30 s if the length
    // is unusable.
    const double lookAhead = std::isfinite(frame) && frame > 0 ? std::min(frame, 0.25) : 1.0 / 30;
    editor.storeCurrentTime(t);
    // The clock runs in output time, as the player does, so edited speeds also hold in reverse.
    reversePlaybackClock =
        EditorReverseTransportClock(outputTime(t), uptime(), transportPlaybackRate());
    const QUuid id = QUuid::createUuid();
    reversePlaybackID = id;
    // Both flags are set by hand, as the paused player will never report a rate for this run.
    isPlayingBackward = true;
    isPlaying = true;
    playbackScope = PlaybackScope::source;
    playbackIntent = true;

    reverseRun = std::make_unique<ReverseRun>();
    // The run notes the load, source and item it began with. reverseTick() compares them on each
    // tick that seeks and ends the run when one has changed.
    reverseRun->id = id;
    reverseRun->load = editor.loadIdentifier();
    reverseRun->source = *editor.sourceURL.get();
    reverseRun->item = item;
    reverseRun->lookAhead = lookAhead;
    // Infinity marks that no frame has landed yet and lets the first target pass the comparison in
    // reverseTick().
    reverseRun->last = std::numeric_limits<double>::infinity();
    reverseRun->timer.setTimerType(Qt::PreciseTimer);
    reverseRun->timer.setInterval(reverseIntervalMs);
    QObject::connect(&reverseRun->timer, &QTimer::timeout, &editor, [this] { reverseTick(); });
    reverseRun->timer.start();
    // The first frame is asked for now and not after the first timer interval.
    reverseTick();
}

// One iteration of reverse playback: a frame is asked for only when the clock has moved past the
// last frame shown and the previous seek has landed; slow seeks skip frames, never slow the run.
void PlaybackEditing::reverseTick() {
    if (!reverseRun || reverseRun->stepInFlight)
        return;
    const std::shared_ptr<av::PlayerItem> item = reverseRun->item.lock();
    if (!reversePlaybackClock || !item) {
        endReverseRun(reverseRun->id);
        return;
    }
    EditorViewModel& editor = model();
    const double now = uptime();
    const bool first = std::isinf(reverseRun->last);
    // At the start the clock still reads almost the cursor's own time, so the first target is
    // taken a little in the future. At 1x from 5 s with a look-ahead of 0.04 s it is about 4.96.
    const double target =
        reversePlaybackClock->outputTime(first ? now + reverseRun->lookAhead : now);
    if (!(target < reverseRun->last))
        return;
    const QUuid id = reverseRun->id;
    const bool current = reversePlaybackID == id && playbackIntent && isPlayingBackward &&
                         editor.loadIdentifier() == reverseRun->load &&
                         editor.sourceURL.get() == reverseRun->source &&
                         player().currentItem() == item && !editor.isBusy();
    if (!current) {
        endReverseRun(id);
        return;
    }
    isSeeking = true;
    preservesPausedCursor = true;
    // Ticks return early until the landing clears this, so at most one reverse seek is under way.
    reverseRun->stepInFlight = true;
    // The landing converts back with the clock that was in force for this seek, even if the speed
    // edit changes before it lands.
    const std::optional<VideoSpeedClock> clock = installedSpeedClock();
    const QPointer<EditorViewModel> self(&editor);
    player().seek(onTickGrid(target), 0, 0, [this, self, id, target, clock](bool finished) {
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [this, self, id, target, clock, finished] {
                if (self)
                    reverseStepLanded(id, target, clock, finished);
            },
            Qt::QueuedConnection);
    });
}

// Completes one reverse step. The run's id is checked first, so a landing from an ended run cannot
// alter a newer one. The cursor moves only here, to the requested time and not to the player's
// reported one.
void PlaybackEditing::reverseStepLanded(QUuid id, double output,
                                        const std::optional<VideoSpeedClock>& clock,
                                        bool finished) {
    if (!reverseRun || reverseRun->id != id)
        return;
    reverseRun->stepInFlight = false;
    const std::shared_ptr<av::PlayerItem> item = reverseRun->item.lock();
    if (reversePlaybackID != id || !playbackIntent || !isPlayingBackward || !item ||
        player().currentItem() != item) {
        endReverseRun(id);
        return;
    }
    isSeeking = false;
    // A seek that the player did not complete ends the run instead of being repeated.
    if (!finished) {
        endReverseRun(id);
        return;
    }
    EditorViewModel& editor = model();
    editor.storeCurrentTime(
        KeyframeMath::clamped(clock ? clock->sourceTime(output) : output, 0, editor.duration()));
    // The start of the timeline has been reached and nothing lies before it.
    if (output == 0) {
        endReverseRun(id);
        return;
    }
    // Updated only after a landing, so the next tick asks only for something earlier than what is
    // on screen.
    reverseRun->last = output;
}

// Ends the transport only if the given run is still the one in charge. Otherwise just its leftover
// object is removed, and whatever has replaced it goes on.
void PlaybackEditing::endReverseRun(QUuid id) {
    if (reversePlaybackID == id)
        stopReversePlayback();
    else if (reverseRun && reverseRun->id == id)
        reverseRun.reset();
}

void PlaybackEditing::stopReversePlayback() {
    // Returning early makes the call harmless for forward playback: the lines below clear
    // playbackIntent and replace seekIdentifier, which would break a forward start or seek in
    // progress.
    if (!isPlayingBackward && !reverseRun)
        return;
    reversePlaybackID = QUuid::createUuid();
    reversePlaybackClock.reset();
    reverseRun.reset();
    isPlayingBackward = false;
    playbackIntent = false;
    shuttleRate = std::nullopt;
    isPlaying = false;
    // Voids the landing of the last reverse seek, which may already be queued.
    seekIdentifier = QUuid::createUuid();
    isSeeking = false;
    preservesPausedCursor = true;
    if (player().currentItem())
        player().cancelPendingSeeks();
}

// ---------------------------------------------------------------------------------------------
// Frames, keyframes, frame audio, full screen

void PlaybackEditing::stepFrames(int count, bool audition) {
    // A step is made in one of three ways: on the output frame grid when a speed clock is
    // installed, by a seek of whole frame durations, or by the player's own step.
    EditorViewModel& editor = model();
    const std::shared_ptr<av::PlayerItem> item = player().currentItem();
    if (!item || count == 0)
        return;
    // Keeps the key hold, so further J or L presses under a held K go on stepping.
    pauseTransport(true);
    const bool withSound = audition && frameAudioEnabled;
    const double fallbackFrame =
        editor.mediaInfo->has_value() ? editor.mediaInfo.get()->frameDuration : 1.0 / 30;
    // With changed speed a frame is a frame of the output, so the step is counted there and then
    // mapped back to source time. The same distance in source time would skip or repeat output
    // frames.
    if (const auto clock = installedSpeedClock()) {
        const std::int64_t compositionFrame = item->videoComposition().frameDuration;
        const double frame =
            compositionFrame > 0 ? av::MediaTime::seconds(compositionFrame) : fallbackFrame;
        const double position = clock->outputTime(editor.currentTime);
        const double t =
            clock->sourceTime(VideoFrameAudioPreview::fixedFrame(position, count, frame));
        if (std::abs(t - editor.currentTime) > cursorEpsilon)
            seek(t, false, withSound);
        return;
    }
    const bool canStep = count < 0 ? player().canStepBackward() : player().canStepForward();
    // During a seek the player's position is not yet the cursor's, so the step counts from the
    // cursor. One step back from 2.00 s with frames of 0.04 s goes to 1.96; fast presses add up
    // this way.
    if (isSeeking || !canStep) {
        const double t =
            KeyframeMath::clamped(editor.currentTime + fallbackFrame * count, 0, editor.duration());
        if (std::abs(t - editor.currentTime) > cursorEpsilon)
            seek(t, false, withSound);
        return;
    }
    // Notes where the step begins. handlePlaybackTime() completes it, so this must be in place
    // before step() is called, and the cursor must be free to follow the player.
    nativeFrameStep = NativeFrameStep{item, player().currentTime(), count > 0, withSound};
    preservesPausedCursor = false;
    player().step(count);
}

void PlaybackEditing::jumpKeyframe(bool forward) {
    EditorViewModel& editor = model();
    const std::vector<double>& times = editor.keyframes;
    const double now = editor.currentTime;
    // Where no keyframe lies further on, the jump goes to the end or the start of the timeline.
    double target = forward ? editor.duration() : 0.0;
    if (forward) {
        // The first match counts, so the times have to be in ascending order. With keyframes at 0,
        // 2 and 4 s and the cursor on 2, the margin passes over the one at 2: forward gives 4 and
        // backward gives 0.
        for (const double time : times)
            if (time > now + keyframeMargin) {
                target = time;
                break;
            }
    } else {
        for (auto time = times.rbegin(); time != times.rend(); ++time)
            if (*time < now - keyframeMargin) {
                target = *time;
                break;
            }
    }
    scrub(target);
}

void PlaybackEditing::scrubTimeline(double time) {
    model().endSegmentRename();
    scrub(time);
}

bool PlaybackEditing::soundsFrameAudio(const std::shared_ptr<av::PlayerItem>& item) {
    // Asked once before the sound is read and again after it, since playback, a mute or another
    // item can come in between.
    return frameAudioEnabled && item && player().currentItem() == item && !playbackIntent &&
           player().volume() > 0 && !player().isMuted() && model().sourceURL->has_value();
}

void PlaybackEditing::previewFrameAudio(const std::shared_ptr<av::PlayerItem>& item,
                                        double position) {
    EditorViewModel& editor = model();
    if (!soundsFrameAudio(item))
        return;
    // The request names either a file or a composition. The path is filled for a plain file or a
    // proxy's original file, and the composition for an edited item or a proxy's original
    // composition.
    VideoFrameAudioPreview::Request request;
    request.mix = item->audioMix();
    if (!item->isComposition()) {
        request.path = item->path();
    } else if (const std::optional<SeekPreviewCache::PlayedAsset> original =
                   seekPreviewOriginalAsset()) {
        // A seek proxy keeps the original's timing and sound: its frames sound as the
        // original's.
        if (original->isComposition()) {
            request.composition = original->composition;
            request.mix = original->mix;
        } else {
            request.path = original->file;
        }
    } else {
        request.composition = item->composition();
        // The added clips sound through the live mixer the item carries.
        request.liveMixer = addedAudio ? addedAudio->liveMixerFor(item) : nullptr;
        if (const std::int64_t frame = item->videoComposition().frameDuration; frame > 0)
            request.fixedFrameDuration = av::MediaTime::seconds(frame);
    }
    // The compatible proxy carries a single audio track, so the chosen track's own position
    // applies only to the other items.
    if (const auto track = editor.selectedAudioTrack())
        request.audioOrdinal = isProxyPreview ? 0 : track->ordinal;
    request.position = position;
    request.fallbackFrameDuration =
        editor.mediaInfo->has_value() ? editor.mediaInfo.get()->frameDuration : 1.0 / 30;
    // Cancelling raises the revision, so it is read afterwards. Read earlier, it would make
    // playFrameAudio() discard its own result.
    cancelFrameAudioPreview();
    const std::uint64_t revision = audioRevision;
    editor.jobRegistry().start(
        frameAudioJobSlot,
        [this, request, revision, weakItem = std::weak_ptr(item)](CancellationTokenPtr token) {
            return playFrameAudio(request, revision, weakItem, std::move(token));
        });
}

QCoro::Task<void> PlaybackEditing::playFrameAudio(VideoFrameAudioPreview::Request request,
                                                  std::uint64_t revision,
                                                  std::weak_ptr<av::PlayerItem> item,
                                                  CancellationTokenPtr token) {
    std::optional<VideoFrameAudioPreview::Cue> cue;
    try {
        QCoro::Task<std::optional<VideoFrameAudioPreview::Cue>> reading =
            VideoFrameAudioPreview::cue(frameAudio, std::move(request), token);
        cue = co_await std::move(reading);
    } catch (const CancelledError&) {
        co_return;
    } catch (const std::exception&) {
        co_return; // frame audio never reports errors
    }
    token->checkCancellation();
    // The read took time: another step may have raised the revision, the item may be gone, or
    // playback may have started. The sound would then belong to a frame no longer shown.
    if (audioRevision != revision || !cue || !soundsFrameAudio(item.lock()))
        co_return;
    auto snippet = FrameAudioPlayer::fromWaveData(cue->waveData(), frameAudioOutput());
    if (!snippet)
        co_return;
    snippet->setVolume(player().volume());
    if (!snippet->play())
        co_return;
    const double length = snippet->duration();
    // The player is kept only once it has started, and holding it is what keeps the sound going,
    // since it stops when destroyed.
    frameAudioPlayer = std::move(snippet);
    // The snippet has played out: the player is let go.
    QTimer::singleShot(int(length * 1000) + 250, &model(), [this, revision] {
        if (audioRevision == revision)
            frameAudioPlayer.reset();
    });
}

void PlaybackEditing::cancelFrameAudioPreview() {
    // The new revision also voids auditions that are only planned, such as one that a pending seek
    // would start on landing.
    ++audioRevision;
    stopFrameAudio();
}

void PlaybackEditing::stopFrameAudio() {
    model().jobRegistry().cancel(frameAudioJobSlot);
    frameAudioPlayer.reset();
}

void PlaybackEditing::toggleFrameAudio() {
    frameAudioEnabled = !frameAudioEnabled;
    // The choice is stored for later runs; without preferences it lasts as long as this object.
    if (const auto& preferences = model().userDefaults())
        preferences->setBoolean(UserDefaults::frameAudioEnabled, frameAudioEnabled);
    if (!frameAudioEnabled)
        cancelFrameAudioPreview();
}

void PlaybackEditing::toggleFullScreenPlayback() {
    if (isFullScreenPlayback)
        isFullScreenPlayback = false;
    else if (canPresentFullScreenPlayback())
        isFullScreenPlayback = true;
}

void PlaybackEditing::setVolume(double value) {
    volume = value;
}

void PlaybackEditing::toggleMute() {
    // The former volume is not remembered: muting at 0.4 and switching back gives 1.0.
    volume = volume > 0 ? 0.0 : 1.0;
}

void PlaybackEditing::toggleLoopSelection() {
    loopSelection = !loopSelection;
}

void PlaybackEditing::setPlaybackRate(float rate) {
    playbackRate = rate;
}

void PlaybackEditing::endFullScreenPlayback() {
    if (isFullScreenPlayback)
        isFullScreenPlayback = false;
}

// ---------------------------------------------------------------------------------------------
// Watched playback

WatchedPlayback PlaybackEditing::startWatchedPlayback(double time) {
    // Plays from the given time and returns the seek and the item as a token.
    // watchedPlaybackHolds() stays true for it until playback is stopped, another seek begins or
    // the item is exchanged. The single repeat inside seekLanded() keeps the identifier and so
    // does not break it.
    pauseTransport(false);
    playbackScope = PlaybackScope::source;
    playbackIntent = true;
    seek(time, true);
    return {seekIdentifier, player().currentItem()};
}

bool PlaybackEditing::watchedPlaybackHolds(const WatchedPlayback& watch) const {
    const std::shared_ptr<av::PlayerItem>& item = player().currentItem();
    // Compared by owner, so that an item gone since the start never equals no item.
    const bool sameItem = !watch.item.owner_before(item) && !item.owner_before(watch.item);
    return playbackIntent && watch.seek == seekIdentifier && sameItem;
}

void PlaybackEditing::stopWatchedPlayback() {
    playbackIntent = false;
    stopReversePlayback();
    shuttleRate = std::nullopt;
    pauseTransport(false);
}

// ---------------------------------------------------------------------------------------------
// Player items

void PlaybackEditing::installPlayerItem(std::shared_ptr<av::PlayerItem> item,
                                        bool keepsPreviewSurface) {
    // Order matters here: work tied to the old item ends first, the surface decision is made while
    // that item is still current, and the new item is then observed, selected and brought to the
    // cursor.
    EditorViewModel& editor = model();
    keyHold.reset();
    nativeFrameStep.reset();
    cancelFrameAudioPreview();
    stopReversePlayback();
    const std::shared_ptr<av::PlayerItem>& current = player().currentItem();
    // The surface is kept only when the caller asks for it and the outgoing item belongs to the
    // same load and has not failed. Otherwise a new revision announces a new surface.
    const bool kept = keepsPreviewSurface && previewSurfaceLoad == editor.loadIdentifier() &&
                      !previewFailed && current &&
                      current->status() != av::PlayerItem::Status::failed;
    seekPreviews->itemInstalling(item);
    if (!kept)
        previewSurfaceRevision = QUuid::createUuid();
    previewSurfaceLoad = editor.loadIdentifier();
    speedPreviewSurfaceItem =
        kept ? std::weak_ptr<av::PlayerItem>(item) : std::weak_ptr<av::PlayerItem>();
    // A composition leaves the base file as it was, since only an item that plays a file directly
    // names one.
    if (item && !item->isComposition())
        baseVideo = item->path();

    QObject::disconnect(itemObserver);
    QObject::disconnect(endObserver);
    const std::weak_ptr<av::PlayerItem> weakItem = item;
    const QPointer<EditorViewModel> self(&editor);
    // The signal comes from the player and not from the item, so the item is captured here. An end
    // queued for an earlier item is then recognised and dropped in itemPlayedToEnd().
    endObserver =
        QObject::connect(&player(), &av::Player::didPlayToEnd, &editor, [this, self, weakItem] {
            QMetaObject::invokeMethod(
                self.data(),
                [this, self, weakItem] {
                    if (self)
                        itemPlayedToEnd(weakItem);
                },
                Qt::QueuedConnection);
        });
    player().replaceCurrentItem(item);
    const QUuid load = editor.loadIdentifier();
    if (item)
        itemObserver =
            QObject::connect(item.get(), &av::PlayerItem::statusChanged, &editor,
                             [this, self, weakItem, load](av::PlayerItem::Status status) {
                                 const bool failed = status == av::PlayerItem::Status::failed;
                                 QMetaObject::invokeMethod(
                                     self.data(),
                                     [this, self, weakItem, load, failed] {
                                         if (self)
                                             itemStatusChanged(weakItem, load, failed);
                                     },
                                     Qt::QueuedConnection);
                             });
    // Cleared only now, because the decision about the surface needed the old value.
    previewFailed = false;
    applyAudioSelection();
    updateCompositeAudioMix();
    // The new item does not stand at the cursor by itself.
    seek(editor.currentTime);
    seekPreviews->offerSeekPreview(item);
}

void PlaybackEditing::itemStatusChanged(const std::weak_ptr<av::PlayerItem>& weakItem, QUuid load,
                                        bool failed) {
    const std::shared_ptr<av::PlayerItem> item = weakItem.lock();
    // The status was queued and may belong to an item or a document that has since been replaced.
    if (!item || model().loadIdentifier() != load || player().currentItem() != item)
        return;
    if (failed) {
        // A broken proxy gives way to its original; no failure is shown for it.
        if (seekPreviews->isSeekPreviewItem(item)) {
            seekPreviews->restoreOriginalSeekPreview();
            return;
        }
        previewFailed = true;
        pauseTransport(false);
    } else if (item->status() == av::PlayerItem::Status::readyToPlay) {
        // A file's own sound tracks are known once it is open.
        updateCompositeAudioMix();
        seekPreviews->offerSeekPreview(item);
    }
}

void PlaybackEditing::itemPlayedToEnd(const std::weak_ptr<av::PlayerItem>& weakItem) {
    const std::shared_ptr<av::PlayerItem> item = weakItem.lock();
    if (!item || player().currentItem() != item)
        return;
    // When OUT lies at the very end of the item, the player can stop there before a time report
    // triggers the loop, so the loop is also served from here.
    if (playbackScope == PlaybackScope::selection && loopSelection && playbackIntent) {
        restartSelection();
        return;
    }
    playbackIntent = false;
    stopReversePlayback();
    shuttleRate = std::nullopt;
}

void PlaybackEditing::audioSelectionChanged() {
    // The compatible proxy holds only the stream it was encoded with, so another choice needs a
    // new encode. A plain item can switch tracks in place.
    if (isProxyPreview)
        preparePreview();
    else if (seekPreviews->isSeekPreviewItem(player().currentItem()))
        // A seek proxy sounds the track chosen when it was made: the original comes back and
        // sounds the new choice.
        seekPreviews->restoreOriginalSeekPreview();
    else
        applyAudioSelection();
    // A composition of the edited track sounds the stream chosen when it was made.
    if (editedPreview->videoAudioPreviewItem())
        prepareVideoAudioPreview();
}

void PlaybackEditing::updateCompositeAudioMix() {
    if (addedAudio)
        addedAudio->updateCompositeAudioMix(nullptr);
}

// Sounds the selected audio track in the current item: the track at the selected track's
// position among the file's audio tracks (the proxy carries only that one, at position 0).
void PlaybackEditing::applyAudioSelection() {
    model().jobRegistry().cancel(audioSelectionJobSlot);
    cancelFrameAudioPreview();
    EditorViewModel& editor = model();
    const std::shared_ptr<av::PlayerItem>& item = player().currentItem();
    const std::optional<AudioTrack> track = editor.selectedAudioTrack();
    // Compositions are left alone, since their tracks do not correspond to the file's audio
    // tracks.
    if (!item || item->isComposition() || !track)
        return;
    const int ordinal = isProxyPreview ? 0 : track->ordinal;
    editor.jobRegistry().start(
        audioSelectionJobSlot, [this, ordinal, weakItem = std::weak_ptr(item),
                                load = editor.loadIdentifier()](CancellationTokenPtr token) {
            return selectAudioTrack(weakItem, ordinal, load, std::move(token));
        });
}

QCoro::Task<void> PlaybackEditing::selectAudioTrack(std::weak_ptr<av::PlayerItem> item, int ordinal,
                                                    QUuid load, CancellationTokenPtr token) {
    const std::shared_ptr<av::PlayerItem> current = item.lock();
    if (!current)
        co_return;
    // The selection is known by position but the item wants a track id, so the file is opened on a
    // worker to look it up. A position out of range or a file that cannot be opened gives none,
    // and the item's present track stays.
    QCoro::Task<std::optional<int>> finding =
        runOnWorker([path = current->path(), ordinal]() -> std::optional<int> {
            try {
                const auto tracks = av::MediaAsset::open(path).tracks(av::MediaType::audio);
                if (ordinal >= 0 && ordinal < int(tracks.size()))
                    return tracks[std::size_t(ordinal)].id;
            } catch (const std::exception&) {
            }
            return std::nullopt;
        });
    const std::optional<int> trackId = co_await std::move(finding);
    token->checkCancellation();
    const std::shared_ptr<av::PlayerItem> still = item.lock();
    // The document or item may have changed during the lookup, and an id from one file means
    // nothing in another.
    if (!still || !trackId || model().loadIdentifier() != load || player().currentItem() != still)
        co_return;
    if (still->selectedAudioTrack() != trackId)
        still->selectAudioTrack(trackId);
}

// ---------------------------------------------------------------------------------------------
// The compatible proxy

void PlaybackEditing::preparePreview() {
    EditorViewModel& editor = model();
    // Returns silently when there is nothing to convert, no ffmpeg, an encode or export under way,
    // or a source that is no longer as it was opened.
    if (!editor.sourceURL->has_value() || !editor.tools->ffmpeg || isPreparingPreview ||
        editor.isExporting || !editor.sourceIsAsOpened())
        return;
    // The job gets copies of these values, as the document can change while ffmpeg runs. The load
    // identifier later tells whether the result is still wanted.
    const QUuid load = editor.loadIdentifier();
    const QString source = *editor.sourceURL.get();
    const QString ffmpeg = *editor.tools->ffmpeg;
    const std::optional<int> audioStream = editor.selectedAudioStreamIndex;
    // Kept for the failure case: the old proxy stays in use then, and the selection must return to
    // the stream it carries.
    const std::optional<int> previousAudioStream = previewAudioStreamIndex;
    isPreparingPreview = true;
    editor.reportProgress(0);
    editor.reportOperation(QStringLiteral("Создаю совместимый предпросмотр…"));
    playbackIntent = false;
    stopReversePlayback();
    shuttleRate = std::nullopt;
    pauseTransport(false);
    editor.jobRegistry().start(previewJobSlot, [=, this](CancellationTokenPtr token) {
        return buildPreview(load, source, ffmpeg, audioStream, previousAudioStream,
                            std::move(token));
    });
}

void PlaybackEditing::cancelPreview() {
    // The cancelled build removes its own folder and ends without an alert.
    model().jobRegistry().cancel(previewJobSlot);
}

void PlaybackEditing::cleanupPreview() {
    if (!proxyFolder)
        return;
    // Must run only when the player no longer uses the proxy, as its file lies in this folder.
    QDir(*proxyFolder).removeRecursively();
    proxyFolder.reset();
}

QCoro::Task<void> PlaybackEditing::buildPreview(QUuid load, QString source, QString ffmpeg,
                                                std::optional<int> audioStream,
                                                std::optional<int> previousAudioStream,
                                                CancellationTokenPtr token) {
    const QPointer<EditorViewModel> self(&model());
    QString folder;
    // The flag belongs to the document that started the job. For a newer document it may stand for
    // another encode and is left alone.
    const auto finish = [this, &self, load] {
        if (self && self->loadIdentifier() == load)
            isPreparingPreview = false;
    };
    try {
        folder = TemporaryFolder::path() + u'/' + TemporaryFolder::ownedName(previewFolderPrefix);
        // mkdir fails if the name exists, so an existing folder is never taken over, and mode 0700
        // limits access to the owner.
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0)
            throw FileSystemError(folder, errno);
        const std::optional<MediaInfo> info = model().mediaInfo;
        const int videoStream = info ? info->videoStreamIndex : 0;
        // A chosen stream is addressed by its index, for example 0:3. Without a choice the first
        // audio stream is taken, and the question mark makes it optional, so that a silent source
        // still converts.
        const QString audioMap = audioStream ? QStringLiteral("0:") + QString::number(*audioStream)
                                             : QStringLiteral("0:a:0?");
        const QString output = folder + QStringLiteral("/preview.mp4");
        // The width is rounded down to an even number and limited to 1280, so 853 becomes 852 and
        // 1920 becomes 1280. A height of -2 follows the aspect ratio and stays even, which yuv420p
        // needs with libx264. The ultrafast preset favours a short wait over file size, and
        // progress goes to standard output.
        const QStringList arguments{
            "-hide_banner", "-nostdin",
            "-loglevel",    "error",
            "-y",           "-progress",
            "pipe:1",       "-nostats",
            "-i",           source,
            "-map",         QStringLiteral("0:") + QString::number(videoStream),
            "-map",         audioMap,
            "-vf",          "scale=w='min(1280,trunc(iw/2)*2)':h=-2",
            "-c:v",         "libx264",
            "-preset",      "ultrafast",
            "-crf",         "24",
            "-pix_fmt",     "yuv420p",
            "-c:a",         "aac",
            "-movflags",    "+faststart",
            output};
        // The proxy encodes the whole source: its progress is measured against the source's own
        // duration, not the edited timeline's.
        const double sourceDuration = info ? info->duration : 0;
        // Named, not a temporary of the awaited call: GCC 12 destroys such temporaries twice.
        std::function<void(double)> onProgress = [self, load](double value) {
            if (self && self->loadIdentifier() == load)
                self->reportProgress(value);
        };
        const std::map<QString, QString> environment;
        const ProcessResult result = co_await ProcessRunner::run(
            ffmpeg, arguments, token, environment, sourceDuration, false, std::move(onProgress));
        if (result.terminationStatus != 0)
            throw MorvaneError::processFailed(QStringLiteral("ffmpeg"), result.terminationStatus,
                                              result.standardErrorString());
        token->checkCancellation();
        // The document has been replaced and proxyFolder does not own the new folder yet, so it
        // has to be removed here.
        if (!self || self->loadIdentifier() != load) {
            QDir(folder).removeRecursively();
            co_return;
        }

        EditorViewModel& editor = *self;
        // The audio preview was built on the old base video.
        if (addedAudio)
            addedAudio->baseVideoChanging();
        // The player lets go of its item before cleanupPreview() deletes the previous proxy, which
        // that item may be playing. Only then does the new folder take its place.
        player().replaceCurrentItem(nullptr);
        cleanupPreview();
        proxyFolder = folder;
        // Set before the install, because applyAudioSelection() reads it there to pick track 0 of
        // the proxy.
        isProxyPreview = true;
        previewAudioStreamIndex = audioStream;
        baseVideo = output;
        // Only an unedited timeline plays the proxy file directly. Otherwise no plain item is
        // installed here.
        const bool plainEdit =
            !editor.baseTimeline->has_value() || editor.baseTimeline.get()->isIdentity();
        if (plainEdit)
            installPlayerItem(makePlayerItem(output), false);
        editor.refreshBaseTimelineArtifacts();
        finish();
        // An edited track plays as a composition over the proxy.
        prepareVideoAudioPreview();
    } catch (const std::exception& error) {
        if (!folder.isEmpty())
            QDir(folder).removeRecursively();
        if (!self)
            co_return;
        const bool cancelled = dynamic_cast<const CancelledError*>(&error) != nullptr;
        // An earlier proxy is still in place and carries the previous stream, so the selection
        // goes back to match it. This also applies to a cancelled build.
        if (self->loadIdentifier() == load && isProxyPreview) {
            self->storeSelectedAudioStreamIndex(previousAudioStream);
            self->markDirty();
        }
        // A cancellation is no failure and shows nothing, nor does an error that concerns a
        // document already replaced.
        if (!cancelled && self->loadIdentifier() == load)
            self->presentAlert(
                UserAlert(QStringLiteral("Не удалось создать предпросмотр"), errorText(error)));
        finish();
    }
}

} // namespace morvane
