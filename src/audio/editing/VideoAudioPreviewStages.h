#pragma once

#include "audio/VideoAudioClip.h"
#include "audio/VideoAudioPreparationRequest.h"
#include "audio/VideoAudioPreview.h"
#include "audio/VideoAudioRealtimeMaterials.h"
#include "media/VideoMediaOverlay.h"
#include "media/render/VideoMediaPrepared.h"
#include "platform/CancellationToken.h"
#include "platform/av/Composition.h"
#include "timeline/BaseTimeline.h"
#include "tools/MediaTools.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace morvane {

// The services the audio preview's job awaits, one per stage, in the order it calls them. The
// standard set runs the real engine; tests replace single stages.
struct VideoAudioPreviewStages {
    // The player base as the movie of the timeline: the main track's composition over it
    // (an unedited track as one span), brought to `duration` seconds with black.
    std::function<QCoro::Task<av::Composition>(QString playerBase, BaseTimeline timeline,
                                               double duration, MediaTools tools,
                                               CancellationTokenPtr token)>
        extendedBase;
    // The extended base with the media overlays' tracks and pictures, built on a worker.
    std::function<QCoro::Task<VideoMediaComposition::Prepared>(
        av::Composition base, std::vector<VideoMediaOverlay> media, CancellationTokenPtr token)>
        mediaComposition;
    // The sound of the edited track, stream `stream` of the source, as one file (its stream 0).
    std::function<QCoro::Task<QString>(QString source, BaseTimeline timeline,
                                       std::optional<int> stream, MediaTools tools,
                                       QString directory, CancellationTokenPtr token)>
        audioReference;
    // The primary soundtrack as one added clip.
    std::function<QCoro::Task<VideoAudioClip>(
        std::optional<QString> reference, std::optional<std::int64_t> stream, double duration,
        std::vector<VideoMediaOverlay> media, bool originalMuted, MediaTools tools,
        QString directory, CancellationTokenPtr token)>
        primarySoundtrack;
    // The sound of media overlays that may drive side-chain ducking, as clips.
    std::function<QCoro::Task<std::vector<VideoAudioClip>>(
        std::vector<VideoMediaOverlay> media, QString ffprobe, CancellationTokenPtr token)>
        mediaSidechains;
    // The PCM materials of the live mixer; `onProgress` may be called from any thread.
    std::function<QCoro::Task<VideoAudioRealtimeMaterials>(VideoAudioPreparationRequest request,
                                                           std::function<void(double)> onProgress,
                                                           CancellationTokenPtr token)>
        realtimeMaterials;
    // The live preview over the extended base.
    std::function<QCoro::Task<VideoAudioPreview::Prepared>(
        av::Composition base, std::optional<int> originalAudioOrdinal,
        std::vector<VideoAudioClip> clips, VideoAudioRealtimeMaterials materials, double at,
        CancellationTokenPtr token)>
        livePreview;

    static VideoAudioPreviewStages standard();
};

} // namespace morvane
