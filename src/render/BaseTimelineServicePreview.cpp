/*
 * Builds the playable composition of an edited timeline. prepare() checks the timeline, then takes
 * one of two routes: spans with a source of their own go to the media service, and the rest is
 * composed on a worker by sourceComposition(). That function walks the same slices once per track,
 * placing each by its absolute display tick, so picture and sound share one layout.
 */
#include "render/BaseTimelineService.h"

#include "core/MorvaneError.h"
#include "platform/WorkerTask.h"
#include "platform/av/MediaTime.h"
#include "render/BaseTimelineMediaService.h"

#include <algorithm>

namespace morvane::BaseTimelineService {

namespace {

// A composition shorter than its timeline by more than this is padded with empty time.
constexpr double paddingTolerance = 0.001;

} // namespace

av::Composition sourceComposition(const av::MediaAsset& source, const BaseTimeline& timeline,
                                  const CancellationToken& token) {
    token.checkCancellation();
    av::Composition composition;
    // Returned before the video check, so an empty timeline succeeds even when the source has no
    // picture.
    if (timeline.spans.empty())
        return composition;
    const av::MediaTrack* video = source.firstVideoTrack();
    if (!video)
        throw MorvaneError(MorvaneError::Case::videoNotPlayable);
    std::vector<av::MediaTrack> tracks{*video};
    const std::vector<av::MediaTrack> audio = source.tracks(av::MediaType::audio);
    tracks.insert(tracks.end(), audio.begin(), audio.end());

    const std::vector<BaseTimelineSlice> slices = timeline.slices();
    for (const av::MediaTrack& track : tracks) {
        token.checkCancellation();
        if (!composition.addTrack(track.type, track.id))
            throw MorvaneError(MorvaneError::Case::invalidRange);
        for (const BaseTimelineSlice& slice : slices) {
            token.checkCancellation();
            // Laid out from the display bounds, so that neighbouring slices meet on one tick.
            const std::int64_t at = av::MediaTime::ticks(slice.displayStart);
            const std::int64_t length = av::MediaTime::ticks(slice.displayEnd) - at;
            if (slice.isBlack) {
                // An audio track gets nothing here: the next slice is placed at its own tick, so
                // the black stretch stays a gap in the sound.
                if (track.type == av::MediaType::video)
                    composition.insertBlackTimeRange(track.id, {at, length});
                continue;
            }
            // The source range takes its length from the display bounds: with bounds at ticks 100
            // and 250 and a source start at 1000, 150 ticks from 1000 are placed at 100.
            BaseTimelineMediaService::insertClipped(
                composition, track.id, source.path(), track,
                {av::MediaTime::ticks(slice.sourceStart), length}, at);
        }
    }

    const std::int64_t end = av::MediaTime::ticks(timeline.duration());
    // A 10 s timeline with 9.5 s composed gets 0.5 s of empty time on the video track; a
    // composition that is already longer gives a negative difference and is left alone.
    if (av::MediaTime::seconds(end - composition.duration()) > paddingTolerance)
        composition.insertEmptyTimeRange(video->id,
                                         {composition.duration(), end - composition.duration()});
    token.checkCancellation();
    return composition;
}

QCoro::Task<av::Composition> prepare(QString sourcePath, BaseTimeline timeline, MediaTools tools,
                                     CancellationTokenPtr token) {
    if (!timeline.isValid())
        throw MorvaneError(MorvaneError::Case::invalidRange);
    const bool insertedMedia =
        std::any_of(timeline.spans.begin(), timeline.spans.end(),
                    [](const BaseTimelineSpan& span) { return span.source.has_value(); });
    if (insertedMedia) {
        QCoro::Task<av::Composition> media = BaseTimelineMediaService::prepare(
            std::move(sourcePath), std::move(timeline), std::move(tools), token);
        co_return co_await std::move(media);
    }
    // The job owns its path and timeline while this coroutine is suspended; the token is copied
    // because it is needed again below.
    QCoro::Task<av::Composition> composing =
        runOnWorker([path = std::move(sourcePath), timeline = std::move(timeline), token] {
            return sourceComposition(av::MediaAsset::open(path), timeline, *token);
        });
    av::Composition composition = co_await std::move(composing);
    // Catches a cancellation that came after the worker's last check.
    token->checkCancellation();
    co_return composition;
}

} // namespace morvane::BaseTimelineService
