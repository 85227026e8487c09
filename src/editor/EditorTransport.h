#pragma once

#include "platform/av/PlayerItem.h"
#include "speed/VideoSpeedClock.h"

#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace morvane {

// A playback that another part of the model started and watches: the seek that started it and
// the item it plays. It holds while no other seek came, the item is still the player's and the
// transport still means to play.
struct WatchedPlayback {
    QUuid seek;
    std::weak_ptr<av::PlayerItem> item;
};

// The player's transport as the rest of the model drives it: the component that plays the
// source implements it, and the model's core and the other components call it through
// EditorViewModel::transport().
class EditorTransport {
public:
    virtual ~EditorTransport() = default;

    // Moves the cursor at once and the player exactly (see the playback component).
    virtual void seek(double time, bool resumePlayback = false,
                      std::optional<bool> frameStepAudio = std::nullopt) = 0;
    virtual void scrub(double time) = 0;
    virtual void pauseTransport(bool preservingKeyHold = false) = 0;
    // While paused: the cursor reads `cursorTime` and stays there while the player shows the
    // exact frame at `playerTime` of the item it holds (a trim shows the moved edge this way).
    virtual void showHeldFrame(double cursorTime, double playerTime) = 0;
    // Shows an edited effect's boundary while paused: the new start when only the start moved
    // (both previous bounds given, the end kept), otherwise the last frame before the new end,
    // half a frame before it but never before the middle; nothing for an empty range.
    virtual void previewEffectBoundary(double start, double end,
                                       std::optional<double> previousStart = std::nullopt,
                                       std::optional<double> previousEnd = std::nullopt) = 0;
    // Asks the timeline to take the keyboard focus.
    virtual void requestTimelineFocus() = 0;

    // The file the player shows as its base video (the source or its compatible proxy).
    virtual const std::optional<QString>& basePlayerVideoURL() const = 0;

    // A new item of a file, and the one way an item enters the player.
    virtual std::shared_ptr<av::PlayerItem> makePlayerItem(const QString& path) const = 0;
    virtual void installPlayerItem(std::shared_ptr<av::PlayerItem> item,
                                   bool keepsPreviewSurface) = 0;
    // The engine cannot play the loaded source: a compatible proxy stands in for it.
    virtual void sourceUnplayable() = 0;
    // Brings what the player plays in line with the document's main track (a plain item, or a
    // composition of the edited track made by a background job). Never fails or alerts.
    virtual void prepareVideoAudioPreview() = 0;
    // The audio stream chosen for the source changed.
    virtual void audioSelectionChanged() = 0;
    // The window closes: the transport stops and the player lets go of its item.
    virtual void releasePlayer() = 0;
    // The speed clock of the retimed composition the player plays, while one plays: it maps the
    // editor's (source) axis onto the player's (output) axis. None while the plain item plays.
    virtual std::optional<VideoSpeedClock> installedSpeedClock() const = 0;

    // Plays the whole timeline from `time` on behalf of a watcher: pauses, plays the source
    // scope (not IN–OUT) and seeks with resume; the result identifies that playback.
    virtual WatchedPlayback startWatchedPlayback(double time) = 0;
    // The watched playback still runs as started (same seek, same item, still meant to play).
    virtual bool watchedPlaybackHolds(const WatchedPlayback& watch) const = 0;
    // Ends a watched playback: the intent, reverse play and shuttle end, and the player pauses.
    virtual void stopWatchedPlayback() = 0;

protected:
    EditorTransport() = default;
    EditorTransport(const EditorTransport&) = delete;
    EditorTransport& operator=(const EditorTransport&) = delete;
};

} // namespace morvane
