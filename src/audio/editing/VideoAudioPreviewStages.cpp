/*
 * Binds the stages of the audio preview's job to the engine's services. Four stages go through
 * local coroutines that adapt a service's arguments or run it on a worker, while the others point
 * straight at a service function. The stages share no state: each product is handed on by the
 * caller, and the cancellation token passed in goes down to the service.
 */
#include "audio/editing/VideoAudioPreviewStages.h"

#include "audio/VideoAudioMixService.h"
#include "audio/VideoAudioPrimaryMixService.h"
#include "media/render/VideoMediaCompositionBuild.h"
#include "media/render/VideoMediaExport.h"
#include "platform/WorkerTask.h"
#include "render/BaseTimelineService.h"
#include "webcam/WebcamAudioService.h"

namespace morvane {

namespace {

// Parameters are taken by value because the coroutine frame must own them across the suspension.
// With a 10 s main track and a duration of 12, the last 2 s come from extendBase.
QCoro::Task<av::Composition> makeExtendedBase(QString playerBase, BaseTimeline timeline,
                                              double duration, MediaTools tools,
                                              CancellationTokenPtr token) {
    // The token is copied, not moved, since it is used again after the await.
    QCoro::Task<av::Composition> preparing = BaseTimelineService::prepare(
        std::move(playerBase), std::move(timeline), std::move(tools), token);
    av::Composition composition = co_await std::move(preparing);
    token->checkCancellation();
    // Media overlays that end after the main track make the timeline longer: black up to it.
    co_return VideoMediaComposition::extendBase(std::move(composition), duration);
}

QCoro::Task<VideoMediaComposition::Prepared>
makeMediaComposition(av::Composition base, std::vector<VideoMediaOverlay> media,
                     CancellationTokenPtr token) {
    // The closure owns the base and the overlays, so the worker never reads this coroutine's
    // parameters.
    QCoro::Task<VideoMediaComposition::Prepared> building =
        runOnWorker([base = std::move(base), media = std::move(media), token] {
            return VideoMediaComposition::prepare(base, media, token);
        });
    co_return co_await std::move(building);
}

QCoro::Task<VideoAudioClip>
makePrimarySoundtrack(std::optional<QString> reference, std::optional<std::int64_t> stream,
                      double duration, std::vector<VideoMediaOverlay> media, bool originalMuted,
                      MediaTools tools, QString directory, CancellationTokenPtr token) {
    // A tool that was not found reaches the service as an empty path, not as an exception from
    // reading an empty optional.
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

// Each call returns a fresh set, so replacing a stage in one copy leaves the others unchanged.
VideoAudioPreviewStages VideoAudioPreviewStages::standard() {
    // Designated initializers must keep the order in which the struct declares its fields.
    return {
        .extendedBase = makeExtendedBase,
        .mediaComposition = makeMediaComposition,
        .audioReference = BaseTimelineService::audioReference,
        .primarySoundtrack = makePrimarySoundtrack,
        .mediaSidechains = VideoMediaExport::sidechainClips,
        .realtimeMaterials = VideoAudioMixService::prepareRealtime,
        .livePreview = makeLivePreview,
    };
}

} // namespace morvane
