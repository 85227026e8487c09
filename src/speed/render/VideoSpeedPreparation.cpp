/*
 * Builds a fragment's retimed material in three awaited stages: the main track with its overlays,
 * still on the source axis, then the sound, then a pass that puts both on the speed clock. The
 * request's files are compared with their recorded identities before the first stage and again
 * after the last, so a file that changed in between ends in an error instead of a result. One
 * cancellation token runs through the stages.
 */
#include "speed/render/VideoSpeedPreparation.h"

#include "core/MorvaneError.h"
#include "media/render/VideoMediaCompositionBuild.h"
#include "platform/TemporaryFolder.h"
#include "platform/WorkerTask.h"
#include "platform/av/MediaAsset.h"
#include "render/BaseTimelineService.h"
#include "speed/render/VideoSpeedAudioPreparation.h"
#include "speed/render/VideoSpeedComposition.h"

#include <QDir>

#include <algorithm>

namespace morvane::VideoSpeedPreparation {
namespace {

void report(const std::function<void(double)>& onProgress, double fraction) {
    if (onProgress)
        onProgress(fraction);
}

// The main track as the preview plays it, with the fragment's overlays on tracks of their own.
QCoro::Task<VideoMediaComposition::Prepared> mainComposition(Request request, MediaTools tools,
                                                             CancellationTokenPtr token) {
    const QString base = request.base.toLocalFile();
    av::Composition track;
    // An edit that changes nothing is treated like no edit: the base file is opened on a worker
    // and laid out over its own duration.
    if (request.timeline && !request.timeline->isIdentity()) {
        QCoro::Task<av::Composition> editing =
            BaseTimelineService::prepare(base, *request.timeline, tools, token);
        track = co_await std::move(editing);
    } else {
        QCoro::Task<av::Composition> opening = runOnWorker([base, token] {
            const av::MediaAsset asset = av::MediaAsset::open(base);
            return BaseTimelineService::sourceComposition(
                asset, BaseTimeline::identity(asset.duration()), *token);
        });
        track = co_await std::move(opening);
    }
    token->checkCancellation();
    QCoro::Task<VideoMediaComposition::Prepared> composing =
        runOnWorker([track = std::move(track), request = std::move(request), token] {
            // The track is lengthened before the overlays are placed: a 9.9 s base under a 10 s
            // request becomes 10 s, so the clock has picture to its end.
            const av::Composition extended =
                VideoMediaComposition::extendBase(track, request.duration);
            return VideoMediaComposition::prepare(extended, request.clip.videoMedia.vector(),
                                                  token);
        });
    co_return co_await std::move(composing);
}

void addOnce(std::vector<QUrl>& urls, const QUrl& url) {
    if (std::find(urls.begin(), urls.end(), url) == urls.end())
        urls.push_back(url);
}

} // namespace

QString audioCache() {
    // The static is initialised once even under concurrent first calls; if finding the temporary
    // folder throws, the next call tries again.
    static const QString folder =
        QDir(TemporaryFolder::path()).filePath(QStringLiteral("Morvane-SpeedAudioCache"));
    return folder;
}

QCoro::Task<Prepared> prepare(Request request, QString ffmpeg, QString ffprobe,
                              std::vector<QUrl> retaining, std::function<void(double)> onProgress,
                              CancellationTokenPtr token) {
    // This refers into the coroutine's own request, so it survives every suspension below, but it
    // must not be read once the request is moved into the result.
    const ClipSegment& clip = request.clip;
    const VideoSpeedClock clock(request.duration, clip.speedEffects.vector());
    if (!clock.isValid() || request.width <= 0 || request.height <= 0)
        throw MorvaneError(MorvaneError::Case::invalidRange);
    request.validateSources();
    token->checkCancellation();
    report(onProgress, 0);

    const MediaTools tools{ffmpeg, ffprobe};
    QCoro::Task<VideoMediaComposition::Prepared> composing = mainComposition(request, tools, token);
    VideoMediaComposition::Prepared media = co_await std::move(composing);
    report(onProgress, 0.2);

    std::vector<QString> kept;
    for (const QUrl& url : retaining)
        kept.push_back(url.toLocalFile());
    QCoro::Task<std::vector<VideoSpeedComposition::Audio>> sounding =
        VideoSpeedAudioPreparation::prepare(
            request.source.toLocalFile(), request.timeline, request.duration, request.audioStream,
            clip.videoMedia.vector(), clip.audioClips.vector(), clip.primaryAudioDucking,
            clip.originalAudioMuted, clock, ffmpeg, ffprobe, audioCache(), std::move(kept), token);
    const std::vector<VideoSpeedComposition::Audio> audio = co_await std::move(sounding);
    report(onProgress, 0.65);

    // The composition is given away here, while the sound list is kept because its file names and
    // primary flag are read again below.
    QCoro::Task<VideoSpeedComposition::Result> retiming = VideoSpeedComposition::prepare(
        std::move(media), clip.videoMedia.vector(), clock, audio, token);
    VideoSpeedComposition::Result retimed = co_await std::move(retiming);
    token->checkCancellation();
    request.validateSources();
    report(onProgress, 1);

    Prepared prepared{.request = std::move(request),
                      .clock = clock,
                      .media = std::move(retimed.prepared),
                      .audioMix = std::move(retimed.audioMix)};
    // Two passes keep all PCM files ahead of the clips' own files. Inputs with PCM files a and b
    // that both come from clip x give a, b, x.
    for (const VideoSpeedComposition::Audio& input : audio)
        addOnce(prepared.cacheURLs, input.pcmURL);
    for (const VideoSpeedComposition::Audio& input : audio)
        addOnce(prepared.cacheURLs, input.clip.sourceURL());
    const auto primary =
        std::find_if(audio.begin(), audio.end(),
                     [](const VideoSpeedComposition::Audio& input) { return input.primary; });
    if (primary != audio.end())
        prepared.primaryWaveformURL = primary->pcmURL;
    co_return prepared;
}

} // namespace morvane::VideoSpeedPreparation
