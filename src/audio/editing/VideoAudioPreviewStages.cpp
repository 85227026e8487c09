#include "audio/editing/VideoAudioPreviewStages.h"

#include "audio/VideoAudioMixService.h"
#include "audio/VideoAudioPrimaryMixService.h"
#include "media/render/VideoMediaExport.h"
#include "platform/av/MediaTime.h"
#include "render/BaseTimelineService.h"
#include "webcam/WebcamAudioService.h"

namespace morvane {

namespace {

QCoro::Task<av::Composition> makeExtendedBase(QString playerBase, BaseTimeline timeline,
                                              double duration, MediaTools tools,
                                              CancellationTokenPtr token) {
    QCoro::Task<av::Composition> preparing = BaseTimelineService::prepare(
        std::move(playerBase), std::move(timeline), std::move(tools), token);
    av::Composition composition = co_await std::move(preparing);
    token->checkCancellation();
    // Media overlays that end after the main track make the timeline longer: black up to it.
    const std::int64_t end = av::MediaTime::ticks(duration);
    const std::int64_t length = composition.duration();
    for (const av::CompositionTrack& track : composition.tracks())
        if (track.type == av::MediaType::video && end > length) {
            composition.insertBlackTimeRange(track.id, {length, end - length});
            break;
        }
    co_return composition;
}

QCoro::Task<VideoAudioClip>
makePrimarySoundtrack(std::optional<QString> reference, std::optional<std::int64_t> stream,
                      double duration, std::vector<VideoMediaOverlay> media, bool originalMuted,
                      MediaTools tools, QString directory, CancellationTokenPtr token) {
    QCoro::Task<VideoAudioClip> materializing = VideoAudioPrimaryMixService::materialize(
        std::move(reference), stream, duration, std::move(media), originalMuted,
        tools.ffmpeg.value_or(QString()), tools.ffprobe.value_or(QString()), std::move(directory),
        {}, WebcamAudioService::materialize, token);
    co_return co_await std::move(materializing);
}

QCoro::Task<VideoAudioPreview::Prepared> makeLivePreview(av::Composition base,
                                                         std::optional<int> originalAudioOrdinal,
                                                         std::vector<VideoAudioClip> clips,
                                                         VideoAudioRealtimeMaterials materials,
                                                         double at, CancellationTokenPtr token) {
    QCoro::Task<VideoAudioPreview::Prepared> preparing = VideoAudioPreview::prepareRealtime(
        std::move(base), originalAudioOrdinal, std::move(clips), std::move(materials), at, token);
    co_return co_await std::move(preparing);
}

} // namespace

VideoAudioPreviewStages VideoAudioPreviewStages::standard() {
    return {
        .extendedBase = makeExtendedBase,
        .audioReference = BaseTimelineService::audioReference,
        .primarySoundtrack = makePrimarySoundtrack,
        .mediaSidechains = VideoMediaExport::sidechainClips,
        .realtimeMaterials = VideoAudioMixService::prepareRealtime,
        .livePreview = makeLivePreview,
    };
}

} // namespace morvane
