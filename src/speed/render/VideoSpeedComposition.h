#pragma once

#include "audio/VideoAudioClip.h"
#include "audio/VideoAudioDuckingEnvelope.h"
#include "media/VideoMediaOverlay.h"
#include "media/render/VideoMediaPrepared.h"
#include "platform/CancellationToken.h"
#include "platform/av/AudioMix.h"
#include "speed/VideoSpeedClock.h"

#include <QUrl>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

// The retimed preview composition of a fragment with speed effects: every video track of the
// prepared composition cut along the speed clock and time-scaled piece by piece, each sound
// source inserted from its PCM file the same way (the engine's pipeline keeps the pitch of
// time-scaled sound), and the sources' gains and ducking written as volume ramps on output time.
namespace morvane::VideoSpeedComposition {

// The clock samples join a track's cut points at most this far apart in output time.
inline constexpr double maximumOutputStep = 1.0 / 120;
inline constexpr std::int64_t sampleLimit = 32'768;
inline constexpr std::size_t maximumAudioSources = 129;
// Video spans, sound spans and volume ramps of one build together.
inline constexpr std::int64_t pieceBudget = 131'072;

// One sound source of the retimed mix.
struct Audio {
    // An added clip, a media sound clip or the clip standing for the primary soundtrack.
    VideoAudioClip clip;
    // The clip's material on its source axis: file time t holds the clip's source time t.
    QUrl pcmURL;
    // The anchor of the source's object clock, seconds.
    double anchor = 0;
    // The primary soundtrack (the object clock's primaryAudio).
    bool primary = false;
    std::optional<VideoAudioDuckingEnvelope> envelope;

    // `anchor` absent: the clip's start.
    Audio(VideoAudioClip clip, QUrl pcmURL, std::optional<double> anchor, bool primary,
          std::optional<VideoAudioDuckingEnvelope> envelope);
};

struct Result {
    // The prepared composition retimed to the new composition and the clock.
    VideoMediaComposition::Prepared prepared;
    // One track's volumes per sound source that received material.
    av::AudioMix audioMix;
    // Clip id → audio track of the new composition, for each source that received material.
    std::map<QUuid, int> audioTrackIDs;
};

// Builds the retimed composition on a worker of the calling job. Throws
// VideoSpeedCompositionError invalidClock (an invalid clock or one without length, an invalid
// overlay list, more than 129 sources or two with one clip id) before any work; tooManySegments
// (clock samples over 32,768, pieces and ramps over 131,072, envelope points beyond what remains
// of that budget); unavailableTrack (no video track); invalidAudio (an invalid clip, an anchor
// that is not finite or below 0, no local PCM file, a file without sound); the media engine's
// errors; and CancelledError, checked per track, span, source and ramp and once more when the
// worker has finished, so a cancelled build delivers nothing.
QCoro::Task<Result> prepare(VideoMediaComposition::Prepared prepared,
                            std::vector<VideoMediaOverlay> media, VideoSpeedClock clock,
                            std::vector<Audio> audio, CancellationTokenPtr token);

// The build itself, blocking (prepare() runs it on a worker after the admission checks).
Result build(const VideoMediaComposition::Prepared& prepared,
             std::span<const VideoMediaOverlay> media, const VideoSpeedClock& clock,
             std::span<const Audio> audio, const CancellationToken& token);

// The sorted cut points of `values` inside [start, end]: start and end always, finite values
// within 8 ulp of the larger bound's magnitude (at least 1.0) of the window snapped onto the
// nearer bound, neighbours closer than that tolerance collapsed into the first. Pure.
std::vector<double> canonical(std::span<const double> values, double start, double end);

} // namespace morvane::VideoSpeedComposition
