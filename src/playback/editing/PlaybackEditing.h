#pragma once

#include "editor/EditorComponent.h"
#include "editor/EditorContext.h"
#include "editor/EditorTransport.h"
#include "platform/CancellationToken.h"
#include "platform/ObservableObject.h"
#include "platform/av/AudioOutput.h"
#include "platform/av/Player.h"
#include "playback/editing/EditorReverseTransportClock.h"
#include "playback/editing/EditorTransportHold.h"
#include "playback/editing/PlaybackScope.h"
#include "playback/editing/SeekPreviewCache.h"
#include "playback/editing/VideoFrameAudioPreview.h"
#include "render/EffectRendererRegistry.h"

#include <QCoroTask>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace morvane {

class EditorViewModel;
class FrameAudioPlayer;
class SeekPreviewEditing;
class VideoAudioLiveMixer;
class VideoAudioPlayback;
class VideoAudioPreviewEditing;

// The editor's one player and its transport, as a part of the editor model: play and pause in
// the two scopes, the J/K/L shuttle with the K hold and its frame chords, exact seeks whose stale
// completions change nothing, the playhead that follows the player every 1/30 s, IN–OUT stop and
// loop, silent reverse playback on the uptime clock, frame steps with the sound of the frame,
// keyframe jumps, full-screen playback, the installation of every player item, the
// compatible proxy of sources the engine cannot play, the seek and range previews of 4K-class
// sources (SeekPreviewEditing, which it owns) and the preview of the edited main track
// (VideoAudioPreviewEditing, which it owns). GUI thread only; a component of the editor model
// (`editor.playback()`), the model's transport, reaching the rest of the model through its
// EditorContext.
//
// Commands (every one returns quietly without a source, with a failed preview or while busy,
// unless said otherwise):
//   togglePlaybackFromCursor / toggleSelectionPlayback   Space and the play button; IN–OUT
//   shuttleForward (L) / shuttleBackward (J)             1×, then 2×, 4×, 8×, 16×
//   pauseTransport(preservingKeyHold)                    stops everything; never moves the cursor
//   pauseKeyboardTransport                               pauses on the picture on screen
//   keyboardPause/Forward/BackwardPressed, keyboardPauseReleased   the K hold and its chords
//   toggleBackwardPlayback / playBackwardFromCursor / stopReversePlayback
//   seek(time, resume, frameStepAudio), scrub(time), seekBy(seconds), jumpToIn / jumpToOut
//   previewEffectBoundary(start, end, previous…)         pauses on an edited effect's boundary
//   stepFrames(count, audition), jumpKeyframe(forward), scrubTimeline(time)
//   toggleFrameAudio, toggleFullScreenPlayback / endFullScreenPlayback
//   setVolume / toggleMute, toggleLoopSelection, setPlaybackRate   the bars' settings
//   preparePreview / cancelPreview                       the compatible proxy
//   startWatchedPlayback(t) / watchedPlaybackHolds(w) / stopWatchedPlayback()
//                                                        a playback another component watches
class PlaybackEditing : public EditorComponent, public EditorTransport {
public:
    using FrameAudioOutputFactory = EditorContext::FrameAudioOutputFactory;
    using PlayerItemFactory = EditorContext::PlayerItemFactory;

    static inline const QString previewFolderPrefix = QStringLiteral("Morvane-preview-");
    static inline const QString previewJobSlot = QStringLiteral("preview");
    static inline const QString frameAudioJobSlot = QStringLiteral("frameAudio");
    static inline const QString audioSelectionJobSlot = QStringLiteral("audioSelection");
    static inline const QString videoAudioSeekJobSlot = QStringLiteral("videoAudioSeek");

    // --- Published state ---------------------------------------------------------------
    Published<bool, PlaybackEditing> isPlaying;
    Published<bool, PlaybackEditing> isPlayingBackward;
    Published<bool, PlaybackEditing> loopSelection;
    Published<double, PlaybackEditing> volume;
    Published<bool, PlaybackEditing> frameAudioEnabled;
    Published<float, PlaybackEditing> playbackRate;
    Published<std::optional<float>, PlaybackEditing> shuttleRate;
    Published<int, PlaybackEditing> timelineFocusRequest;
    Published<int, PlaybackEditing> timelineStepVisibilityRequest;
    Published<bool, PlaybackEditing> isFullScreenPlayback;
    Published<bool, PlaybackEditing> isPreparingPreview;
    Published<bool, PlaybackEditing> isProxyPreview;
    Published<bool, PlaybackEditing> previewFailed;

    // Observes the player and registers the transport's flags.
    explicit PlaybackEditing(EditorContext& context);
    ~PlaybackEditing() override;

    // --- Derived state -------------------------------------------------------------------
    float transportPlaybackRate() const { return shuttleRate->value_or(playbackRate); }
    bool isTransportRunning() const { return playbackIntent || isPlaying || isPlayingBackward; }
    bool isTransportSeeking() const { return isSeeking; }
    bool isTimelinePlaybackAdvancing() const;
    // The time the timeline and the preview should show now.
    double timelinePresentationTime() const;
    PlaybackScope currentPlaybackScope() const { return playbackScope; }
    const EditorTransportHold& transportKeyHold() const { return keyHold; }
    // The keyboard keeps the held K here.
    EditorTransportHold& transportKeyHold() { return keyHold; }
    // Identity of the player view's drawing surface; a new one asks for a new surface.
    std::optional<QUuid> previewSurfaceIdentity() const;
    // The item the existing surface shows in place of a new surface: the current item when it
    // was installed keeping the surface, the preview has not failed and the item has not.
    std::shared_ptr<av::PlayerItem> previewSurfaceReplacement() const;
    // The file the player shows as its base video (the source or its compatible proxy).
    const std::optional<QString>& basePlayerVideoURL() const override { return baseVideo; }
    const std::optional<QString>& previewDirectory() const { return proxyFolder; }
    bool canPresentFullScreenPlayback() const;
    VideoFrameAudioPreview& frameAudioReader() { return *frameAudio; }
    std::uint64_t frameAudioRevision() const { return audioRevision; }
    bool isFrameAudioPlaying() const { return frameAudioPlayer != nullptr; }
    // While a seek proxy plays: the asset it stands for, from which exact stills are decoded.
    std::optional<SeekPreviewCache::PlayedAsset> seekPreviewOriginalAsset() const;
    // The still the seek preview hands on while it swaps the player's item.
    const std::optional<SeekPreviewStill>& seekPreviewHandoff() const;

    // --- Transport (Space, L, K) ---------------------------------------------------------
    void toggleSelectionPlayback();
    // Plays the selection from `time` on (a modal editor's own play button), ending at OUT.
    void playSelectionFrom(double time);
    void togglePlaybackFromCursor();
    void shuttleForward();
    void pauseTransport(bool preservingKeyHold = false) override;
    // Stops playback on the time the cursor shows (a running forward play stops where its
    // picture and sound are, not where the player's clock has run on to).
    void pauseAtPresentedCursor(bool preservingKeyHold);
    void pauseKeyboardTransport();
    void requestTimelineStepVisibility();
    // The keyboard's K, J and L in the window `context`: K pressed (not a repeat) pauses a
    // running transport and starts the hold; J or L while K is held step one frame with its
    // sound, else shuttle; K released at rest without a chord plays from the cursor.
    void keyboardPausePressed(const void* context);
    void keyboardPauseReleased(const void* context);
    void keyboardBackwardPressed(const void* context);
    void keyboardForwardPressed(const void* context);
    void resetTransportKeyHold();

    // --- Seeking and the playhead --------------------------------------------------------
    // Moves the cursor at once and the player exactly; `frameStepAudio`: none for an ordinary
    // seek, false for a silent frame step, true for a frame step that plays its sound on landing.
    void seek(double time, bool resumePlayback = false,
              std::optional<bool> frameStepAudio = std::nullopt) override;
    void scrub(double time) override;
    void jumpToIn();
    void jumpToOut();
    void seekBy(double seconds);
    // One tick of the player's clock.
    void handlePlaybackTime(double seconds);

    // --- Silent reverse playback (J, the reverse button) ---------------------------------
    void shuttleBackward();
    void toggleBackwardPlayback();
    void playBackwardFromCursor();
    void stopReversePlayback();

    // --- Frames, keyframes, frame audio, full screen -------------------------------------
    void stepFrames(int count, bool audition = false);
    void jumpKeyframe(bool forward);
    void scrubTimeline(double time);
    void toggleFrameAudio();
    void setVolume(double value);
    // Silences the sound, or gives it back at full volume.
    void toggleMute();
    void toggleLoopSelection();
    void setPlaybackRate(float rate);
    // Stops the frame-audio snippet that sounds or is being read, and drops the sound a seek or
    // step in flight would play when it lands.
    void cancelFrameAudioPreview();
    // Stops the snippet that sounds or is being read, as a change of the item's mix does: a
    // seek or step in flight still sounds its frame when it lands, through the mix then set.
    void stopFrameAudio();
    void toggleFullScreenPlayback();
    // Ends a running shuttle: the transport plays at the chosen rate again.
    void endShuttle();
    // The preview could not be made (or can again): the preview shows its failure.
    void setPreviewFailed(bool value);
    void endFullScreenPlayback();
    WatchedPlayback startWatchedPlayback(double time) override;
    bool watchedPlaybackHolds(const WatchedPlayback& watch) const override;
    void stopWatchedPlayback() override;

    // --- Player items and the compatible proxy -------------------------------------------
    // The one way an item enters the player: resets the transport, keeps or renews the preview
    // surface, observes the item's status and end, and puts the cursor's frame on screen.
    void installPlayerItem(std::shared_ptr<av::PlayerItem> item, bool keepsPreviewSurface) override;
    // A new item of a file (the injected factory's).
    std::shared_ptr<av::PlayerItem> makePlayerItem(const QString& path) const override;
    // A new item of a composition of the source's video, as the previews draw it.
    std::shared_ptr<av::PlayerItem> compositionItem(av::Composition composition) const;
    // The preview of the edited main track and the added audio: the added audio's component
    // prepares it (VideoAudioPlayback); VideoAudioPreviewEditing, which this component owns,
    // keeps the prepared item.
    // The speed effects are asked first: while the selection has one, their retimed preview
    // takes the entry (the route answers true) and the added audio's is not prepared.
    void prepareVideoAudioPreview() override;
    void setVideoAudioPlayback(VideoAudioPlayback* route) { addedAudio = route; }
    void setSpeedPlayback(std::function<bool()> route) { speedPlayback = std::move(route); }
    VideoAudioPreviewEditing& videoAudioPreview() { return *editedPreview; }
    const VideoAudioPreviewEditing& videoAudioPreview() const { return *editedPreview; }
    // The engine cannot play the loaded source: the proxy is built and plays instead.
    void sourceUnplayable() override;
    // Builds an H.264/AAC proxy of the whole source with ffmpeg and plays it instead of the
    // source; the source stays the document's and exports keep reading it.
    void preparePreview();
    void cancelPreview();
    // Deletes the folder of the proxy in use.
    void cleanupPreview();
    // The audio stream chosen for the source changed: the player sounds it (a proxy in use is
    // built again for it).
    void audioSelectionChanged() override;
    void requestTimelineFocus() override;
    void showHeldFrame(double cursorTime, double playerTime) override;
    void previewEffectBoundary(double start, double end, std::optional<double> previousStart,
                               std::optional<double> previousEnd) override;
    // The window closes: the player lets go of its item, the seek previews of theirs.
    void releasePlayer() override;
    // The model clears its document: the transport stops, the player empties, the proxies go.
    void clearDocument() override;

    // --- Extension points ----------------------------------------------------------------
    // The stage renderers of the preview, one per feature.
    EffectRendererRegistry& effectRenderers() { return renderers; }
    const EffectRendererRegistry& effectRenderers() const { return renderers; }
    // The speed effects install the clock of the retimed composition they play.
    void setSpeedClockSource(std::function<std::optional<VideoSpeedClock>()> source);
    std::optional<VideoSpeedClock> installedSpeedClock() const override;

private:
    struct NativeFrameStep {
        std::weak_ptr<av::PlayerItem> item;
        double from = 0;
        bool forward = true;
        bool audition = false;
    };
    struct ReverseRun {
        QUuid id;
        QUuid load;
        QString source;
        std::weak_ptr<av::PlayerItem> item;
        double lookAhead = 1.0 / 30;
        // The output time last shown (+∞ before the first).
        double last = 0;
        bool stepInFlight = false;
        QTimer timer;
    };

    EditorViewModel& model() { return context.document; }
    const EditorViewModel& model() const { return context.document; }
    av::Player& player() { return context.player; }
    const av::Player& player() const { return context.player; }

    void togglePlayback(PlaybackScope scope);
    void startForwardPlayback(double time, PlaybackScope scope, std::optional<float> shuttle);
    void performPlayerSeek(double time, QUuid identifier, std::optional<std::uint64_t> audition,
                           bool canRetry);
    void seekLanded(const std::weak_ptr<av::PlayerItem>& item, double time, double target,
                    QUuid identifier, std::optional<std::uint64_t> audition, bool canRetry,
                    bool finished);
    void restartSelection();
    void reverseTick();
    void reverseStepLanded(QUuid id, double output, const std::optional<VideoSpeedClock>& clock,
                           bool finished);
    void endReverseRun(QUuid id);
    // Whether a frame of the item sounds now: frame audio is on, the item is shown, the
    // transport rests and the sound is up.
    bool soundsFrameAudio(const std::shared_ptr<av::PlayerItem>& item);
    void previewFrameAudio(const std::shared_ptr<av::PlayerItem>& item, double position);
    QCoro::Task<void> playFrameAudio(VideoFrameAudioPreview::Request request,
                                     std::uint64_t revision, std::weak_ptr<av::PlayerItem> item,
                                     CancellationTokenPtr token);
    void applyAudioSelection();
    void updateCompositeAudioMix();
    // Seeks after the live mixer's window covers `time` (the prepared audio preview plays).
    QCoro::Task<void> seekAfterPrefetch(std::shared_ptr<VideoAudioLiveMixer> mixer, double time,
                                        QUuid identifier, std::optional<std::uint64_t> audition,
                                        CancellationTokenPtr token);
    QCoro::Task<void> selectAudioTrack(std::weak_ptr<av::PlayerItem> item, int ordinal, QUuid load,
                                       CancellationTokenPtr token);
    void itemStatusChanged(const std::weak_ptr<av::PlayerItem>& item, QUuid load, bool failed);
    void itemPlayedToEnd(const std::weak_ptr<av::PlayerItem>& item);
    QCoro::Task<void> buildPreview(QUuid load, QString source, QString ffmpeg,
                                   std::optional<int> audioStream,
                                   std::optional<int> previousAudioStream,
                                   CancellationTokenPtr token);
    bool itemIsReady() const;
    double outputTime(double source) const;
    double sourceTime(double output) const;
    static double uptime();

    EditorContext& context;
    FrameAudioOutputFactory frameAudioOutput;
    PlayerItemFactory playerItemForFile;
    EffectRendererRegistry renderers;
    std::function<std::optional<VideoSpeedClock>()> speedClockSource;
    std::function<bool()> speedPlayback;

    // Transport state (GUI thread).
    EditorTransportHold keyHold;
    bool playbackIntent = false;
    PlaybackScope playbackScope = PlaybackScope::selection;
    bool resumeAfterSeek = false;
    bool isSeeking = false;
    QUuid seekIdentifier = QUuid::createUuid();
    bool preservesPausedCursor = false;
    std::optional<NativeFrameStep> nativeFrameStep;

    // Frame audio.
    std::shared_ptr<VideoFrameAudioPreview> frameAudio = std::make_shared<VideoFrameAudioPreview>();
    std::unique_ptr<FrameAudioPlayer> frameAudioPlayer;
    std::uint64_t audioRevision = 0;

    // Reverse playback.
    std::unique_ptr<ReverseRun> reverseRun;
    QUuid reversePlaybackID = QUuid::createUuid();
    std::optional<EditorReverseTransportClock> reversePlaybackClock;

    // The installed item and its surface.
    std::optional<QUuid> previewSurfaceLoad;
    QUuid previewSurfaceRevision = QUuid::createUuid();
    std::weak_ptr<av::PlayerItem> speedPreviewSurfaceItem;
    std::optional<QString> baseVideo;
    QMetaObject::Connection itemObserver;
    QMetaObject::Connection endObserver;

    // The compatible proxy.
    std::optional<QString> proxyFolder;
    std::optional<int> previewAudioStreamIndex;

    // The seek and range previews; made by startPlayback().
    std::unique_ptr<SeekPreviewEditing> seekPreviews;
    std::unique_ptr<VideoAudioPreviewEditing> editedPreview;
    // The added audio's side, when the model has that component.
    VideoAudioPlayback* addedAudio = nullptr;
};

} // namespace morvane
