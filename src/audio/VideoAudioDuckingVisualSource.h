#pragma once

#include "audio/VideoAudioClip.h"
#include "audio/VideoAudioDuckingEnvelope.h"
#include "audio/VideoAudioDuckingReading.h"
#include "audio/VideoAudioDuckingSignal.h"
#include "audio/VideoAudioRMS.h"

#include <QUuid>

#include <cstdint>
#include <memory>
#include <optional>

namespace morvane {

// What a ducking plot is drawn from: a clip with its side-chain levels and its envelope, named
// by the identity its producer gives the material and by the producer's revision.
struct VideoAudioDuckingVisualSource {
    QUuid sourceID;
    std::uint64_t revision = 0;
    VideoAudioClip clip;
    // The level curve of the clip's side chain on the timeline axis; null without one.
    std::shared_ptr<const VideoAudioRMS> reference;
    VideoAudioDuckingEnvelope envelope;

    VideoAudioDuckingSignal signal() const { return VideoAudioDuckingSignal::from(clip); }

    // A linear level in dBFS, silence floored at -120 dB.
    static double decibels(double level);

    // The values at timeline time t inside the clip's window [start, end); none elsewhere.
    std::optional<VideoAudioDuckingReading> reading(double t, bool isCurrent) const;
};

} // namespace morvane
