#pragma once

#include "media/VideoMediaOverlay.h"
#include "platform/CancellationToken.h"
#include "platform/av/AudioMix.h"
#include "platform/av/Composition.h"
#include "platform/av/VideoComposition.h"
#include "speed/VideoSpeedClock.h"

#include <QImage>
#include <QSizeF>
#include <QUuid>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace morvane {

class MediaRenderState;

namespace VideoMediaComposition {

// One constant volume over [start, end) seconds of the composition.
struct VolumeInterval {
    double start = 0;
    double end = 0;
    float volume = 0;
};

// From `at` (ticks) on, the volume is `volume`.
struct VolumeStep {
    std::int64_t at = 0;
    float volume = 0;
    bool operator==(const VolumeStep&) const = default;
};

// The steps that hold each interval's volume inside it and `defaultVolume` elsewhere in
// [0, duration): intervals are taken by start (stable), clipped to [0, duration) and to what
// the earlier ones left, so the first-starting of two overlapping intervals wins. Pure.
std::vector<VolumeStep> constantVolumeParameters(std::int64_t duration, float defaultVolume,
                                                 std::vector<VolumeInterval> intervals);

// The preview composition of a fragment with media overlays: what the player plays and what its
// compositor needs to draw a frame. A plain value; the compositor's thread reads a copy.
struct Prepared {
    av::Composition asset;
    // The composition track of the main video.
    int baseTrackID = 0;
    // Overlay id → composition video track carrying its frames.
    std::map<QUuid, int> mediaTrackIDs;
    // Overlay id → composition audio track carrying its sound; the pieces of one webcam
    // recording share one track.
    std::map<QUuid, int> mediaAudioTrackIDs;
    // Ticks; the compositor covers [0, duration).
    std::int64_t duration = 0;
    // Overlay id → decoded picture of a picture overlay.
    std::map<QUuid, QImage> images;
    // Ticks.
    std::int64_t frameDuration = 0;
    // Where the base track shows material; elsewhere the compositor draws black.
    std::vector<av::TimeRange> baseRanges;
    // Present only on a composition retimed by speed effects.
    std::optional<VideoSpeedClock> speedClock;

    // The value for `playback`, the composition that plays this one through `clock`: base ranges
    // and duration in output time, no overlay sound (the retimed mix carries it), the clock kept
    // unless it is the identity.
    Prepared retimed(av::Composition playback, const VideoSpeedClock& clock) const;
    // The value of a composition holding only `range` (ticks), re-based to 0 and lasting exactly
    // its duration; an overlay whose video is cut out leaves mediaTrackIDs. Throws
    // VideoMediaError::invalidGeometry for a negative start or a duration not above 0, and
    // CancelledError between tracks.
    Prepared sliced(av::TimeRange range, const CancellationTokenPtr& token = {}) const;

    // `base` (the mix of the same composition's other tracks) with the volumes of the overlay
    // sound tracks: an overlay's gain while it is enabled and not muted, else 0; a webcam
    // recording's track sounds only inside its pieces, each at its own volume; another track
    // at the volume of its earliest-starting overlay.
    av::AudioMix audioMix(const std::optional<av::AudioMix>& base,
                          std::span<const VideoMediaOverlay> overlays) const;

    // The video composition that draws every frame through `state`'s renderer at `renderSize`
    // pixels: the base frame inside the base ranges (else black), the overlay frames by overlay
    // id and the pictures. A result that is null or empty is not delivered. Throws
    // VideoMediaError::invalidGeometry unless both sides are finite and within 1…32,768.
    av::VideoComposition videoComposition(QSizeF renderSize,
                                          std::shared_ptr<MediaRenderState> state) const;
};

} // namespace VideoMediaComposition

} // namespace morvane
