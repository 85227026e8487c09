#pragma once

#include "platform/av/AudioMix.h"
#include "platform/av/AudioSource.h"
#include "platform/av/Composition.h"
#include "platform/av/VideoComposition.h"

#include <QSize>

#include <cstdint>
#include <memory>
#include <optional>

namespace morvane::av {

class OpenedFile;

// What the playing threads of a player need of an item, as one immutable value: the
// composition (a file is a composition of one segment per track), how its frames are made and
// its audio mix and timeline sound.
struct PlaybackPlan {
    Composition composition;
    // The render size is always set.
    VideoComposition video;
    AudioMix mix;
    // Sound of the whole timeline summed with the tracks; null without one.
    std::shared_ptr<AudioSource> timelineAudio;
    // The video track whose frames set the frame times (the first video track), if any.
    std::optional<int> baseTrack;
    // Ticks.
    std::int64_t duration = 0;
    // The frame duration (ticks) for stretches without frames of the base track.
    std::int64_t frameDuration = 0;
    // The size the source frames are made at and the compositor renders: the render size, or the
    // size the pictures are shown at (device pixels) where the compositor allows it.
    QSize frameSize;
    // The file of a file item as the item opened it, for the first reader that decodes it; the
    // one part of the plan that changes: its input is taken once.
    std::shared_ptr<OpenedFile> openedFile;
};

} // namespace morvane::av
