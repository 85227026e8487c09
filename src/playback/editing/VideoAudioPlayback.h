#pragma once

#include "audio/VideoAudioLiveMixer.h"
#include "platform/av/PlayerItem.h"

#include <QString>

#include <memory>

namespace morvane {

// The added audio's side of the transport: the component that prepares the audio preview
// implements it and hands itself to PlaybackEditing::setVideoAudioPlayback, so that the
// transport's entries reach it without knowing the feature. GUI thread only.
class VideoAudioPlayback {
public:
    virtual ~VideoAudioPlayback() = default;

    // Brings what the player plays in line with the edit: a plain item, a composition of the
    // edited track, or that composition with the live mix of the added clips.
    virtual void prepareVideoAudioPreview() = 0;
    // Rebuilds the audio mix of `item` (null: the player's current item).
    virtual void updateCompositeAudioMix(const std::shared_ptr<av::PlayerItem>& item) = 0;
    // The live mixer of the prepared audio preview while `item` plays it; null otherwise.
    virtual std::shared_ptr<VideoAudioLiveMixer>
    liveMixerFor(const std::shared_ptr<av::PlayerItem>& item) const = 0;
    // A failed prefetch of the live mixer: the audio's status line shows `text`.
    virtual void showVideoAudioNotice(const QString& text) = 0;
    // The player's base video is about to change (the compatible proxy): the running
    // preparation stops and the prepared preview goes, without putting an item back.
    virtual void baseVideoChanging() = 0;

protected:
    VideoAudioPlayback() = default;
    VideoAudioPlayback(const VideoAudioPlayback&) = delete;
    VideoAudioPlayback& operator=(const VideoAudioPlayback&) = delete;
};

} // namespace morvane
