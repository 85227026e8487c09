#pragma once

#include "audio/VideoAudioClip.h"
#include "media/VideoMediaOverlay.h"
#include "platform/CancellationToken.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <vector>

namespace morvane {

// How the export turns the own sound of media overlays into added-audio clips. The media
// feature's export makes them and is handed to the engine from above, as the stages are (the
// program's is standardMediaAudio()); an engine handed none refuses a fragment whose overlays
// sound.
struct FragmentMediaAudio {
    // Overlays and ffprobe in, clips out; throws the probes' errors and CancelledError.
    using Clips = std::function<QCoro::Task<std::vector<VideoAudioClip>>(
        std::vector<VideoMediaOverlay> overlays, QString ffprobe, CancellationTokenPtr token)>;

    // The clips heard in the mix.
    Clips audioClips;
    // The clips whose sound may drive side-chain ducking, muted overlays included.
    Clips sidechainClips;

    explicit operator bool() const { return audioClips && sidechainClips; }
};

} // namespace morvane
