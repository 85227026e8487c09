#pragma once

#include "platform/av/AudioOutput.h"
#include "platform/av/AudioProcessor.h"
#include "platform/av/PlaybackFrames.h"
#include "platform/av/PlayerItem.h"
#include "platform/av/SeekWorker.h"

#include <QFuture>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QTimer>

#include <chrono>

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace morvane::av {

class AudioGraph;
class Compositor;
class VideoPipeline;
class AudioPipeline;

// Plays one item at a time: play, pause and forward rates from 0.25× to 16×, exact seeks with
// a completion, frame steps, a periodic time observer, volume and mute. Sound is the master
// clock and video follows it; when decoding cannot keep up, frames are skipped (late frames are
// not converted, non-reference frames not decoded, and far behind the decoder jumps to a key
// frame) and the clock stays right. Every picture, played or paused, is made at the size it is
// shown by the item's compositor on one render thread. A stream that fails while playing pauses
// the player and fails the item with the reason. All calls and signals are on the GUI thread.
class Player : public QObject {
    Q_OBJECT
public:
    static constexpr double minimumRate = 0.25;
    static constexpr double maximumRate = 16;
    static constexpr double infinity = std::numeric_limits<double>::infinity();

    // Plays through the system's audio device, or silently paced by a clock without one.
    explicit Player(QObject* parent = nullptr);
    Player(std::unique_ptr<AudioOutput> output, QObject* parent = nullptr);
    ~Player() override;

    // Installs an item (or none): stops what plays, pauses, and shows the item's first picture
    // once it is ready.
    void replaceCurrentItem(std::shared_ptr<PlayerItem> item);
    const std::shared_ptr<PlayerItem>& currentItem() const { return item; }
    // Shows the opening picture of a file item that is still loading (PlayerItem::
    // openingPicture) once it is decoded, while the player has no item, so that a long file shows
    // its first picture while its index is read. Installing that item keeps the picture on
    // screen until the item's own first picture replaces it; installing another drops it.
    void showOpeningPicture(const std::shared_ptr<PlayerItem>& loading);
    // Whether the picture on screen is such an opening picture, not yet the item's own.
    bool showsOpeningPicture() const { return openingShown; }
    // Finishes once a surface showing the player has painted one of its pictures, so that work
    // a picture need not wait for can wait for the picture. Finishes at once, at the next turn of
    // the event loop, when no surface of the player is on a shown window then (nothing would be
    // painted); and at the latest after two seconds, for a window that does not paint (minimised
    // or on another desktop).
    QFuture<void> pictureOnScreen();
    // The surfaces that show the player's pictures (VideoSurface adds itself) tell it when they
    // painted one.
    void addSurface(QWidget* surface);
    void removeSurface(QWidget* surface);
    void picturePainted();

    // Plays at the default rate (1, or the last rate set while playing).
    void play();
    void pause();
    // 0 pauses; any other rate is clamped to 0.25…16 and plays.
    void setRate(double rate);
    double rate() const { return playbackRate; }

    // Seconds of the item's timeline; 0 without an item.
    double currentTime() const;

    using SeekCompletion = std::function<void(bool finished)>;
    // Moves to a time (clamped to the item) and shows the frame there; `completion` runs on the
    // GUI thread with true when the picture is in place, false when a newer seek or an item
    // change overtook it. A tolerance lets the player land on a key frame inside
    // [time - before, time + after], which is cheaper. Playing goes on from there.
    void seek(double seconds, SeekCompletion completion = {});
    void seek(double seconds, double toleranceBefore, double toleranceAfter,
              SeekCompletion completion = {});
    // Completes every pending seek with false.
    void cancelPendingSeeks();
    bool isSeeking() const { return seekInFlight; }

    // Frame steps (pause first): `count` frames of the base video track forward (positive) or
    // backward (negative), stopping at the first and the last frame.
    bool canStepForward() const;
    bool canStepBackward() const;
    void step(int count);

    // One-shot observers of playing through a time of the item's timeline: `reached` runs on
    // the GUI thread at the first clock tick (1/30 s apart) or at the end, once playing has gone
    // from before `seconds` to it or past it. Seeks and steps never fire an observer.
    using BoundaryObserver = std::uint64_t;
    BoundaryObserver addBoundaryObserver(double seconds, std::function<void()> reached);
    void removeBoundaryObserver(BoundaryObserver observer);

    // 0…1.
    void setVolume(float volume);
    float volume() const { return outputVolume; }
    void setMuted(bool muted);
    bool isMuted() const { return muted; }

    void addAudioProcessor(std::shared_ptr<AudioProcessor> processor);
    void removeAudioProcessor(const std::shared_ptr<AudioProcessor>& processor);

    // The box the pictures are shown in (device pixels; empty: no bound): pictures are made at the
    // render size fitted into it, on the decoding and render threads. Changes settle for a moment
    // before playing restarts at the new size.
    void setDisplaySize(QSize box);

    // The picture on screen (null before the first one) and its time in seconds.
    const QImage& currentImage() const { return image; }
    double currentImageTime() const { return imageTime; }

    struct Statistics {
        std::int64_t presentedFrames = 0;
        // Decoded or skipped frames whose time passed before they could be shown.
        std::int64_t droppedFrames = 0;
        // Frames the decoder skipped on purpose to keep up with the rate.
        std::int64_t skippedFrames = 0;
        // Picture buffers the decoders allocated while playing (they reuse them once warm).
        std::int64_t allocatedPictures = 0;
    };
    Statistics statistics() const;
    const AudioOutput& audioOutput() const;

signals:
    void rateChanged(double rate);
    void currentItemChanged();
    void currentItemStatusChanged(morvane::av::PlayerItem::Status status);
    // Every 1/30 s while playing (with a shown picture while pictures come), and once whenever the
    // time jumps (seek, pause, step).
    void periodicTime(double seconds);
    // The item played up to its end; the player paused there.
    void didPlayToEnd();
    // A new picture is on screen.
    void frameChanged();
    // The audio device stopped working: the player plays on without sound, at the clock's pace.
    void audioOutputFailed(const QString& device);

private:
    struct Still {
        std::int64_t time = 0;
        std::int64_t toleranceBefore = 0;
        std::int64_t toleranceAfter = 0;
        int step = 0;
    };

    struct Boundary {
        BoundaryObserver id = 0;
        std::int64_t time = 0;
        std::function<void()> reached;
    };

    std::unique_ptr<AudioOutput> reportingFailures(std::unique_ptr<AudioOutput> output);
    void itemStatusChanged();
    void itemVideoChanged();
    // Fires the observers whose time playing went through since the last check.
    void checkBoundaries();
    // The item's plan with the frame size for the display box, made again when either changes.
    std::shared_ptr<const PlaybackPlan> playingPlan();
    void failPlaying(const QString& reason);
    void addPipelineCounts();
    void restartPlaying();
    void startPipelines(std::int64_t from);
    // Without cancelling, a picture on its way still reaches the screen (pause, end).
    void stopPipelines(bool cancelsRendering = true);
    void presentTick();
    // While playing, the compositor makes the pictures of the frames waiting in the pipeline
    // ahead of their time, so that each goes on screen when the clock reaches it: the picture of
    // the frame taken for the screen first (a late one), else the next frame's.
    void prepareAhead();
    // True when it replaced a picture not begun.
    bool prepareFrame(PlaybackFrames::Frames frames);
    void preparedPicture(QImage picture, PlaybackFrames::Frames frames, std::uint64_t generation);
    void showPlayed(QImage picture, PlaybackFrames::Frames frames);
    // The periodic time observer's run: the boundaries passed, then periodicTime.
    void observe();
    void requestStill(Still still);
    void stillFound(SeekWorker::Result result);
    void render(CompositorRequest request, PlaybackFrames::Span span, std::uint64_t seek);
    void showRendered(QImage picture, std::int64_t time, std::uint64_t generation,
                      std::uint64_t seek);
    void present(QImage picture, std::int64_t time);
    std::int64_t clockTime() const;
    std::int64_t duration() const;
    void finishSeek(bool finished);
    void showFrameAtCursor();
    void reachEnd();

    std::shared_ptr<PlayerItem> item;
    std::unique_ptr<AudioGraph> audio;
    std::unique_ptr<Compositor> compositor;
    std::unique_ptr<SeekWorker> seeker;
    std::unique_ptr<VideoPipeline> videoPipeline;
    std::unique_ptr<AudioPipeline> audioPipeline;
    QTimer presentTimer;
    QTimer observerTimer;
    std::chrono::steady_clock::time_point lastObserved;
    std::vector<Boundary> boundaries;
    BoundaryObserver nextBoundary = 1;
    // The clock time the observers were last checked at.
    std::int64_t boundariesCheckedTo = 0;
    QTimer displayTimer;

    double playbackRate = 0;
    double defaultRate = 1;
    float outputVolume = 1;
    bool muted = false;
    // While paused: the time of the cursor (ticks). While playing: where playing started.
    std::int64_t pausedTime = 0;
    std::int64_t playStart = 0;
    bool endReported = false;

    SeekCompletion pendingCompletion;
    bool seekInFlight = false;
    std::uint64_t seekGeneration = 0;
    // A seek asked for before the item was ready.
    std::optional<Still> waitingStill;
    // The last still asked for.
    Still lastStill;
    // The span of the frame on screen (or taken for it, its picture still to come).
    std::optional<PlaybackFrames::Span> shownSpan;
    struct PreparedPicture {
        QImage picture;
        PlaybackFrames::Frames frames;
    };
    // While playing: the pictures made ahead, in time order, and the frame whose picture the
    // compositor is making.
    std::deque<PreparedPicture> prepared;
    std::optional<PlaybackFrames::Span> preparing;
    // The frame taken for the screen whose picture was not made yet; since playing started, the
    // start of the last frame taken and of the one whose picture was shown.
    std::optional<PlaybackFrames::Frames> awaited;
    std::optional<std::int64_t> takenStart;
    std::optional<std::int64_t> presentedStart;
    // The size the item's frames are made at, to tell when sources must be decoded again.
    QSize renderSize;
    QSize displayBox;
    QSize pendingDisplayBox;
    std::shared_ptr<const PlaybackPlan> planSource;
    std::shared_ptr<const PlaybackPlan> shownPlan;
    // The size pictures are shown at; empty without a display box.
    QSize pictureSize;
    QMetaObject::Connection itemConnections[3];
    // The item whose opening picture is shown or awaited.
    std::weak_ptr<PlayerItem> openingItem;
    QMetaObject::Connection openingConnection;
    bool openingShown = false;
    std::vector<QPointer<QWidget>> surfaces;
    // The promise of pictureOnScreen() while a paint is awaited.
    std::shared_ptr<QPromise<void>> paintAwaited;

    QImage image;
    double imageTime = 0;
    Statistics counts;
};

} // namespace morvane::av
