/*
 * Prepares the sounds of a speed-changed edit as audio records, each with a PCM file, a track
 * anchor and a ducking envelope. prepare settles which file stands for the source's own sound,
 * gathers the enabled clips, has the primary soundtrack made while caches are warmed beside it,
 * and then lets the realtime preparation produce the materials that records joins to the clips.
 * The lists of prepared clips and envelope clips are paired by index, so they must keep the same
 * order and length. Pruning the cache comes last, after the paths to keep have been collected.
 */
#include "speed/render/VideoSpeedAudioPreparation.h"

#include "audio/VideoAudioDuckingEnvelope.h"
#include "audio/VideoAudioDuckingTimeline.h"
#include "audio/VideoAudioMixError.h"
#include "audio/VideoAudioMixService.h"
#include "audio/VideoAudioPrimaryMixService.h"
#include "media/render/VideoMediaExport.h"
#include "render/BaseTimelineService.h"
#include "speed/VideoSpeedCompositionError.h"
#include "speed/VideoSpeedObjectClock.h"
#include "webcam/WebcamAudioService.h"

#include <QUrl>

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <set>

namespace morvane::VideoSpeedAudioPreparation {
namespace {

using Error = VideoSpeedCompositionError;

void check(bool condition) {
    if (!condition)
        throw Error(Error::Case::invalidAudio);
}

// Inputs that do not fit together end as invalidAudio before any file is touched. The clock must
// cover the given duration to within a microsecond. A caller's clip may not bear the primary mix
// id, because envelopeClip and records recognise the primary soundtrack by that id alone.
void checkInputs(const std::optional<BaseTimeline>& timeline, double duration,
                 const std::vector<VideoMediaOverlay>& media,
                 const std::vector<VideoAudioClip>& clips, const VideoSpeedClock& clock) {
    check(std::isfinite(duration) && duration > 0);
    check(clock.isValid() && std::abs(clock.sourceDuration() - duration) <= 1e-6);
    check(!timeline || timeline->isValid());
    check(VideoMediaOverlay::valid(media) && VideoAudioClip::valid(clips));
    check(std::none_of(clips.begin(), clips.end(), [](const VideoAudioClip& clip) {
        return clip.id == VideoAudioClip::primaryMixID();
    }));
}

// A timeline that changes nothing counts as unedited, so the source file is then used directly and
// nothing is rendered from it.
bool isEdited(const std::optional<BaseTimeline>& timeline) {
    return timeline && !timeline->isIdentity();
}

bool ducksUnderPrimary(const VideoAudioClip& clip) {
    return clip.ducking.detectorSources().contains(VideoAudioDuckingSource::primaryMix());
}

// Whether the clip's ducking listens to the source's own sound: an enabled span without a
// source, or without a timeline no source at all.
bool listensToOriginal(const VideoAudioClip& clip) {
    const VideoAudioDucking& ducking = clip.ducking;
    if (!ducking.enabled)
        return false;
    // Once a timeline is present its spans alone decide, and the ducking's own source is not
    // looked at.
    if (!ducking.timeline)
        return !ducking.source;
    return std::any_of(ducking.timeline->begin(), ducking.timeline->end(),
                       [](const VideoAudioDuckingSpan& span) {
                           return span.configuration.enabled && !span.configuration.source;
                       });
}

// Logical track → the earliest start of its clips and of the inserted videos that play on it.
std::map<QUuid, double> trackAnchors(const std::vector<VideoAudioClip>& clips,
                                     const std::vector<VideoMediaOverlay>& media) {
    // Clips starting at 4 s and 2 s on one track give it the anchor 2. Neither loop looks at the
    // enabled flag, so switching a sound off does not shift the others on its track. Overlays of a
    // webcam group are left out.
    std::map<QUuid, double> anchors;
    const auto lower = [&anchors](const QUuid& track, double start) {
        const auto [slot, added] = anchors.try_emplace(track, start);
        if (!added)
            slot->second = std::min(slot->second, start);
    };
    for (const VideoAudioClip& clip : clips)
        lower(clip.logicalTrackID(), clip.start);
    for (const VideoMediaOverlay& overlay : media)
        if (!overlay.webcamGroupID && overlay.kind == VideoMediaKind::video)
            lower(overlay.logicalAudioTrackID(), overlay.start);
    return anchors;
}

double anchorOf(const std::map<QUuid, double>& anchors, const VideoAudioClip& clip) {
    const auto found = anchors.find(clip.logicalTrackID());
    return found == anchors.end() ? clip.start : found->second;
}

// The records of the prepared clips, each with its PCM and the envelope of its envelope clip.
std::vector<VideoSpeedComposition::Audio> records(const std::vector<VideoAudioClip>& prepared,
                                                  const std::vector<VideoAudioClip>& envelopes,
                                                  const std::map<QUuid, double>& anchors,
                                                  const VideoAudioRealtimeMaterials& materials) {
    // The index i joins a clip to its envelope clip. The record keeps the clip with its real end,
    // while the envelope is built from the copy whose end may lie later. A clip without PCM in the
    // materials fails the whole preparation instead of going silent.
    std::vector<VideoSpeedComposition::Audio> result;
    for (std::size_t i = 0; i < prepared.size(); ++i) {
        const VideoAudioClip& clip = prepared[i];
        const auto pcm = materials.sources.find(clip.id);
        check(pcm != materials.sources.end());
        const VideoAudioDuckingEnvelope envelope(
            envelopes[i], materials.referenceFor(envelopes[i]), materials.alternateReferences,
            materials.reference ? &*materials.reference : nullptr);
        const auto track = anchors.find(clip.logicalTrackID());
        result.emplace_back(clip, QUrl::fromLocalFile(pcm->second.path),
                            track == anchors.end() ? std::nullopt : std::optional(track->second),
                            clip.id == VideoAudioClip::primaryMixID(), envelope);
    }
    return result;
}

// Work whose result lands in a cache and whose failure the caller meets again later.
QCoro::Task<> warmCurve(QString reference, std::int64_t stream, double duration, QString ffmpeg,
                        QString ffprobe, QString directory, CancellationTokenPtr token) {
    // The handler swallows cancellation too. That loses nothing, because prepare passes the same
    // token to its later work and checks it again itself.
    try {
        QCoro::Task<VideoAudioRMS> measuring = VideoAudioMixService::rmsFromRendering(
            reference, stream, duration, ffmpeg, ffprobe, directory, token);
        co_await std::move(measuring);
    } catch (...) {
    }
}

QCoro::Task<> warmStreams(std::vector<VideoAudioClip> clips, QString reference, double duration,
                          QString ffmpeg, QString ffprobe, QString directory,
                          std::vector<QString> retaining, CancellationTokenPtr token) {
    // The decoded clips are discarded here; only what the service leaves in its cache directory
    // matters. The request therefore names no sidechains and no original stream.
    VideoAudioPreparationRequest request{
        .clips = std::move(clips),
        .originalPath = reference,
        .sourceDuration = duration,
        .ffmpeg = ffmpeg,
        .ffprobe = ffprobe,
        .cacheDirectory = directory,
        .retaining = std::move(retaining),
    };
    try {
        QCoro::Task<std::vector<VideoAudioPreparedClip>> decoding =
            VideoAudioMixService::prepareStreams(std::move(request), {}, token);
        co_await std::move(decoding);
    } catch (...) {
    }
}

} // namespace

// Stretches a copy of the clip to the source time it reaches when played through the speed
// changes, so that its envelope covers that time as well. Only the envelope uses this copy.
VideoAudioClip envelopeClip(const VideoAudioClip& clip, const VideoSpeedClock& clock,
                            double anchor) {
    const bool primary = clip.id == VideoAudioClip::primaryMixID();
    const VideoSpeedObjectClock objectClock =
        clock.objectClock(clip.id, clip.logicalTrackID(), primary);
    const double reached = objectClock.sourceTime(clip.end, anchor);
    // The source's duration caps the reached time, but the outer max keeps the end from falling
    // below the clip's own. With a clip end of 10 and a duration of 12, a reached time of 14 gives
    // 12 and one of 8 gives 10.
    const double end = std::max(std::min(reached, clock.sourceDuration()), clip.end);
    VideoAudioClip result = clip;
    result.end = end;
    VideoAudioDucking& ducking = result.ducking;
    // The last span follows the new end only if it closed with the clip; otherwise the added
    // stretch would have no span. A ducking or a span with an interval of its own keeps its
    // limits.
    if (!ducking.interval && ducking.timeline && !ducking.timeline->empty()) {
        const VideoAudioDuckingSpan& last = ducking.timeline->back();
        if (!last.configuration.interval && std::abs(last.end - clip.end) <= 1e-6)
            ducking.timeline->mutate().back().end = end;
    }
    return result;
}

// The arguments are taken by value because the coroutine suspends many times and must own what it
// reads afterwards. The token is dereferenced at once and must not be null. A failure or a
// cancellation leaves as an exception, and an edit without sounds gives an empty list.
QCoro::Task<std::vector<VideoSpeedComposition::Audio>>
prepare(QString source, std::optional<BaseTimeline> timeline, double duration,
        std::optional<std::int64_t> stream, std::vector<VideoMediaOverlay> media,
        std::vector<VideoAudioClip> clips, std::optional<VideoAudioDucking> primaryDucking,
        bool originalMuted, VideoSpeedClock clock, QString ffmpeg, QString ffprobe,
        QString directory, std::vector<QString> retaining, CancellationTokenPtr token) {
    checkInputs(timeline, duration, media, clips, clock);
    token->checkCancellation();
    VideoAudioMixService::makeFolder(directory);
    const MediaTools tools{ffmpeg, ffprobe};

    QCoro::Task<std::vector<std::int64_t>> probing =
        VideoAudioMixService::originalAudioStreamIndices(source, ffprobe, token);
    const std::vector<std::int64_t> streamList = co_await std::move(probing);
    const std::set<std::int64_t> originalStreams(streamList.begin(), streamList.end());

    // The sound standing for the source's own: the source's stream, or the edited track's
    // sound of that stream as a file of its own (stream 0 there).
    QString reference = source;
    std::optional<std::int64_t> effectiveStream = stream;
    // Without a chosen stream there is nothing to render: reference stays the source path and
    // effectiveStream stays empty, which the steps below read as no original sound.
    if (isEdited(timeline) && stream) {
        QCoro::Task<QString> rendering = BaseTimelineService::audioReference(
            source, *timeline, int(*stream), tools, directory, token);
        reference = co_await std::move(rendering);
        effectiveStream = 0;
    }

    // Webcam overlays do not become clips here. Their voice enters through the primary soundtrack,
    // which receives the full media list, so adding them as clips too would make them sound twice.
    std::vector<VideoMediaOverlay> otherMedia;
    bool webcamVoice = false;
    for (const VideoMediaOverlay& overlay : media) {
        if (!overlay.webcamGroupID)
            otherMedia.push_back(overlay);
        else if (overlay.enabled && !overlay.muted && overlay.kind == VideoMediaKind::video)
            webcamVoice = true;
    }
    QCoro::Task<std::vector<VideoAudioClip>> mediaSound =
        VideoMediaExport::audioClips(otherMedia, ffprobe, token);
    // allClips keeps the disabled clips because the track anchors need them, while prepared holds
    // those that will sound.
    std::vector<VideoAudioClip> allClips = clips;
    for (VideoAudioClip& clip : co_await std::move(mediaSound))
        allClips.push_back(std::move(clip));
    std::vector<VideoAudioClip> prepared;
    std::copy_if(allClips.begin(), allClips.end(), std::back_inserter(prepared),
                 [](const VideoAudioClip& clip) { return clip.enabled; });

    const bool originalNeeded = std::any_of(prepared.begin(), prepared.end(), listensToOriginal);

    // The work of the realtime preparation below that needs no primary soundtrack goes on beside
    // its making: the level curve of the source's sound and the streams of the other sounds land
    // in the caches that the realtime preparation reads. Their failures are left to it, which
    // meets them again in its order. The curve of a source that sounds is measured from the
    // 48 kHz rendering the primary soundtrack's making decodes, once that is done, so that the
    // source is decoded once; a muted source is decoded for its curve alone, beside.
    std::vector<QCoro::Task<>> warming;
    // Measuring needs both an enabled clip that listens to the source's sound and a stream to
    // measure.
    const bool curveNeeded = originalNeeded && effectiveStream;
    if (curveNeeded && originalMuted)
        warming.push_back(
            warmCurve(reference, *effectiveStream, duration, ffmpeg, ffprobe, directory, token));
    // A QCoro task starts running when it is called, so storing it here already sets the decoding
    // going. The clips are copied, as prepared is still needed below.
    if (!prepared.empty() && VideoAudioClip::valid(prepared))
        warming.push_back(warmStreams(prepared, reference, duration, ffmpeg, ffprobe, directory,
                                      retaining, token));

    std::optional<VideoAudioClip> primary;
    std::exception_ptr failure;
    // A clip that ducks under the primary mix needs this soundtrack to listen to, even when there
    // is neither a source stream nor a webcam voice.
    if (effectiveStream || webcamVoice ||
        std::any_of(prepared.begin(), prepared.end(), ducksUnderPrimary)) {
        QCoro::Task<VideoAudioClip> materializing = VideoAudioPrimaryMixService::materialize(
            effectiveStream ? std::optional(reference) : std::nullopt, effectiveStream, duration,
            media, originalMuted, ffmpeg, ffprobe, directory, retaining,
            WebcamAudioService::materialize, token);
        try {
            primary = co_await std::move(materializing);
        } catch (...) {
            // The exception is held back because the warming tasks must be awaited first, and
            // co_await is not allowed inside a handler. It is thrown again after they have ended.
            failure = std::current_exception();
        }
    }
    // After a failure no new measuring is started, as the preparation is about to end with that
    // error.
    if (curveNeeded && !originalMuted && !failure)
        warming.push_back(
            warmCurve(reference, *effectiveStream, duration, ffmpeg, ffprobe, directory, token));
    // None of them goes on after this preparation.
    for (QCoro::Task<>& task : warming)
        co_await std::move(task);
    if (failure)
        std::rethrow_exception(failure);
    if (primary) {
        // The soundtrack's ducking is set in either case, so without primaryDucking it gets the
        // default one. It joins prepared last, after the enabled clips.
        primary->ducking = primaryDucking.value_or(VideoAudioDucking());
        prepared.push_back(*primary);
    }
    check(VideoAudioClip::valid(prepared));
    if (prepared.empty())
        co_return std::vector<VideoSpeedComposition::Audio>{};

    // Built from allClips and not from prepared, so that disabled clips still count towards the
    // anchors.
    std::vector<VideoAudioClip> anchored = allClips;
    if (primary)
        anchored.push_back(*primary);
    const std::map<QUuid, double> anchors = trackAnchors(anchored, media);
    std::vector<VideoAudioClip> envelopes;
    // Walking prepared in order gives the envelope at index i to the clip at index i, which
    // records relies on.
    for (const VideoAudioClip& clip : prepared)
        envelopes.push_back(envelopeClip(clip, clock, anchorOf(anchors, clip)));
    // The stretched clips are tested, not the prepared ones, since a later end can make a table
    // larger. Doing it here refuses an oversized edit before the remaining streams are rendered.
    if (!VideoAudioDuckingTimeline::tablesAreBounded(envelopes))
        throw VideoAudioMixError(
            QStringLiteral("Таблица сайдчейна для ускоренного монтажа превышает допустимый "
                           "размер. Сократите диапазон обработки."));

    // Other streams of the source that duckings listen to; only an edited main track needs
    // them rendered, the engine reads an unedited source directly.
    std::map<std::int64_t, QString> alternateReferences;
    if (isEdited(timeline)) {
        // The set makes a stream that several clips listen to be rendered once. The primary
        // soundtrack is already in prepared, so its detectors count as well.
        std::set<std::int64_t> listened;
        for (const VideoAudioClip& clip : prepared)
            for (const VideoAudioDuckingSource& detector : clip.ducking.detectorSources())
                if (detector.kind == VideoAudioDuckingSource::Kind::originalStream)
                    listened.insert(detector.streamIndex);
        for (std::int64_t index : listened) {
            // A ducking may name a stream the source does not have; it gets no reference and is
            // not rendered.
            if (!originalStreams.contains(index))
                continue;
            // The chosen stream was already rendered as reference. With stream 1 chosen and 1 and
            // 2 listened to, 1 reuses that file and only 2 is rendered.
            if (stream && index == *stream) {
                alternateReferences[index] = reference;
                continue;
            }
            QCoro::Task<QString> rendering = BaseTimelineService::audioReference(
                source, *timeline, int(index), tools, directory, token);
            alternateReferences[index] = co_await std::move(rendering);
        }
    }

    QCoro::Task<std::vector<VideoAudioClip>> listening =
        VideoMediaExport::sidechainClips(media, ffprobe, token);
    // Starts from the caller's full clip list, disabled clips included, and not from prepared. The
    // media sounds and the primary soundtrack follow.
    std::vector<VideoAudioClip> sidechains = clips;
    for (VideoAudioClip& clip : co_await std::move(listening))
        sidechains.push_back(std::move(clip));
    if (primary)
        sidechains.push_back(*primary);

    // Gathers the paths that the final pruning must spare: the caller's own, the rendered streams,
    // the reference and the primary soundtrack. The realtime preparation receives the same list.
    std::vector<QString> retained = retaining;
    for (const auto& [index, path] : alternateReferences)
        retained.push_back(path);
    retained.push_back(reference);
    if (primary)
        retained.push_back(primary->sourcePath);

    // The clips go in with their real ends, since the stretched copies serve only the envelopes.
    // The original stream is named only when an enabled clip listens to it.
    VideoAudioPreparationRequest request{
        .clips = prepared,
        .originalPath = reference,
        .originalAudioStreamIndex = originalNeeded ? effectiveStream : std::nullopt,
        .sourceDuration = duration,
        .ffmpeg = ffmpeg,
        .ffprobe = ffprobe,
        .cacheDirectory = directory,
        .retaining = retained,
        .sidechainClips = sidechains,
        .originalReferences = alternateReferences,
        .originalStreamIndices = originalStreams,
    };
    QCoro::Task<VideoAudioRealtimeMaterials> materializing =
        VideoAudioMixService::prepareRealtime(std::move(request), {}, token);
    const VideoAudioRealtimeMaterials materials = co_await std::move(materializing);

    // A cancelled run stops here, before anything is pruned.
    token->checkCancellation();
    for (const QString& path : materials.cachePaths())
        retained.push_back(path);
    std::vector<VideoSpeedComposition::Audio> result =
        records(prepared, envelopes, anchors, materials);
    // Pruning waits until records has succeeded and the materials' own cache paths have joined the
    // list, because the returned records point to PCM files.
    VideoAudioMixService::pruneCache(directory, retained);
    co_return result;
}

} // namespace morvane::VideoSpeedAudioPreparation
