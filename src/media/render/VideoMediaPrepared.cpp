/*
 * Derives what the preview player needs from a composition with media overlays: retimed and sliced
 * variants, the volumes of overlay sound, and a compositor that draws frames. The variants are
 * edited copies, so fields they leave alone, such as the pictures, carry over and the original
 * stays as it was. Composition times are integer ticks, while overlay times and the speed clock
 * use seconds and are converted where the two meet. The compositor works on a snapshot of the
 * value but shares the render state with its caller.
 */
#include "media/render/VideoMediaPrepared.h"

#include "media/VideoMediaError.h"
#include "media/render/MediaRenderState.h"
#include "platform/av/CompositorImages.h"
#include "platform/av/MediaTime.h"
#include "platform/av/VideoPreviewColor.h"

#include <algorithm>
#include <cmath>

namespace morvane::VideoMediaComposition {

namespace {

constexpr double maximumRenderSide = 32768;

bool usableSide(double side) {
    return std::isfinite(side) && side >= 1 && side <= maximumRenderSide;
}

float volume(const VideoMediaOverlay& overlay) {
    return overlay.enabled && !overlay.muted ? float(overlay.gain()) : 0.0f;
}

// A track can still hold segments after a cut and yet show nothing, so the kind of its segments is
// checked, not just their presence.
bool hasMedia(const av::CompositionTrack& track) {
    return std::any_of(track.segments.begin(), track.segments.end(),
                       [](const av::CompositionSegment& segment) {
                           return segment.kind == av::CompositionSegment::Kind::media;
                       });
}

} // namespace

std::vector<VolumeStep> constantVolumeParameters(std::int64_t duration, float defaultVolume,
                                                 std::vector<VolumeInterval> intervals) {
    std::stable_sort(
        intervals.begin(), intervals.end(),
        [](const VolumeInterval& a, const VolumeInterval& b) { return a.start < b.start; });
    std::vector<VolumeStep> steps;
    std::int64_t cursor = 0;
    // The cursor marks the end of what is already covered. In ticks, with a duration of 100,
    // intervals 10–40 at A and 30–60 at B give the default at 0, A at 10, B at 40 and the default
    // at 60. An interval wholly behind the cursor or past the duration is dropped, and without
    // intervals one default step covers a positive duration.
    for (const VolumeInterval& interval : intervals) {
        const std::int64_t start = std::max(av::MediaTime::ticks(interval.start), cursor);
        const std::int64_t end = std::min(av::MediaTime::ticks(interval.end), duration);
        if (end <= start)
            continue;
        if (start > cursor)
            steps.push_back({cursor, defaultVolume});
        steps.push_back({start, interval.volume});
        cursor = end;
    }
    if (duration > cursor)
        steps.push_back({cursor, defaultVolume});
    return steps;
}

Prepared Prepared::retimed(av::Composition playback, const VideoSpeedClock& clock) const {
    Prepared result = *this;
    result.baseRanges.clear();
    for (const av::TimeRange& range : baseRanges) {
        // Both ends go through the clock, and the length is their difference, because the speed
        // may change inside a range.
        const std::int64_t start =
            av::MediaTime::ticks(clock.outputTime(av::MediaTime::seconds(range.start)));
        const std::int64_t end =
            av::MediaTime::ticks(clock.outputTime(av::MediaTime::seconds(range.end())));
        result.baseRanges.push_back({start, end - start});
    }
    // The playback's length is read here, before it is moved into the result below.
    result.duration = std::max(playback.duration(), av::MediaTime::ticks(clock.outputDuration()));
    result.mediaAudioTrackIDs.clear();
    result.speedClock = clock.isIdentity() ? std::nullopt : std::optional(clock);
    result.asset = std::move(playback);
    return result;
}

Prepared Prepared::sliced(av::TimeRange range, const CancellationTokenPtr& token) const {
    if (range.start < 0 || range.duration <= 0)
        throw VideoMediaError(VideoMediaError::Case::invalidGeometry);
    Prepared result = *this;
    av::Composition& cut = result.asset;
    for (const av::CompositionTrack& track : asset.tracks()) {
        checkCancellation(token);
        // The tail is cut before the head, since cutting the head first would shift the material
        // that the range's end refers to. For 20–50 of 100 ticks, 50–100 goes first, then 0–20,
        // leaving 30. The maximum keeps the tail's length from turning negative when the range
        // reaches past the asset's end.
        const std::int64_t end = std::max(asset.duration(), range.end());
        cut.removeTimeRange(track.id, {range.end(), end - range.end()});
        cut.removeTimeRange(track.id, {0, range.start});
    }
    // The slice lasts exactly the range, also where its material ends earlier.
    if (const std::int64_t length = cut.duration(); length < range.duration) {
        // Padding one track is enough to lengthen the composition; the first track stands in when
        // the base track is gone. If the chosen track ends at 20 in a range of 30 ticks, 10 empty
        // ticks are added from 20.
        const int padded = cut.track(baseTrackID) ? baseTrackID : cut.tracks().front().id;
        const av::CompositionTrack* track = cut.track(padded);
        const std::int64_t from = track->segments.empty() ? 0 : track->segments.back().target.end();
        cut.insertEmptyTimeRange(padded, {from, range.duration - from});
    }
    result.baseRanges.clear();
    for (const av::TimeRange& shown : baseRanges) {
        // Each base range is clipped to the slice and then shifted by its start: 10–30 in a slice
        // of 20–50 becomes 0–10. Ranges outside the slice disappear.
        const std::int64_t start = std::max(shown.start, range.start);
        const std::int64_t end = std::min(shown.end(), range.end());
        if (end > start)
            result.baseRanges.push_back({start - range.start, end - start});
    }
    checkCancellation(token);
    std::erase_if(result.mediaTrackIDs, [&cut](const auto& entry) {
        const av::CompositionTrack* track = cut.track(entry.second);
        return !track || !hasMedia(*track);
    });
    result.duration = range.duration;
    return result;
}

av::AudioMix Prepared::audioMix(const std::optional<av::AudioMix>& base,
                                std::span<const VideoMediaOverlay> overlays) const {
    av::AudioMix mix = base.value_or(av::AudioMix());
    // The overlays of each sound track, in list order.
    std::map<int, std::vector<const VideoMediaOverlay*>> heard;
    // Volumes that the base mix already holds for these tracks are dropped before new ones are
    // set. Several overlays may name the same track, so the list is created only once, and a track
    // none of the given overlays uses keeps an empty list and is silenced below.
    for (const auto& [id, track] : mediaAudioTrackIDs) {
        mix.removeTrack(track);
        heard.try_emplace(track);
    }
    for (const VideoMediaOverlay& overlay : overlays)
        if (const auto found = mediaAudioTrackIDs.find(overlay.id);
            found != mediaAudioTrackIDs.end())
            heard[found->second].push_back(&overlay);
    for (auto& [track, members] : heard) {
        std::stable_sort(members.begin(), members.end(),
                         [](const VideoMediaOverlay* a, const VideoMediaOverlay* b) {
                             return a->start < b->start;
                         });
        // The earliest-starting overlay decides how the whole track is treated. For a webcam
        // recording, the default volume of 0 silences the gaps between pieces.
        if (!members.empty() && members.front()->webcamGroupID) {
            std::vector<VolumeInterval> pieces;
            for (const VideoMediaOverlay* piece : members)
                pieces.push_back({piece->start, piece->end, volume(*piece)});
            for (const VolumeStep& step : constantVolumeParameters(duration, 0, pieces))
                mix.setVolume(track, step.volume, step.at);
        } else {
            mix.setVolume(track, members.empty() ? 0.0f : volume(*members.front()), 0);
        }
    }
    return mix;
}

av::VideoComposition Prepared::videoComposition(QSizeF renderSize,
                                                std::shared_ptr<MediaRenderState> state) const {
    if (!usableSide(renderSize.width()) || !usableSide(renderSize.height()))
        throw VideoMediaError(VideoMediaError::Case::invalidGeometry);
    av::VideoComposition video;
    av::VideoPreviewColor::configure(video);
    video.renderSize = renderSize.toSize();
    video.frameDuration = frameDuration;
    // The renderer draws on pictures of the render size (its layers place effects in them).
    video.needsRenderSize = true;
    // The snapshot is held by shared pointer, so copies of this callable share it and it outlives
    // the value it was made from. The state is used without a check and must not be null.
    video.compositor = [prepared = std::make_shared<const Prepared>(*this),
                        state = std::move(state)](const av::CompositorRequest& request) {
        const QSize size = request.renderSize;
        const auto frameOf = [&request](int track) -> const QImage* {
            const auto found = request.sourceFrames.find(track);
            return found != request.sourceFrames.end() && found->second ? &*found->second : nullptr;
        };
        const bool shown = std::any_of(
            prepared->baseRanges.begin(), prepared->baseRanges.end(),
            [&request](const av::TimeRange& range) { return range.contains(request.time); });
        // Outside the base ranges a source frame is ignored even if the request carries one.
        const QImage* baseFrame = shown ? frameOf(prepared->baseTrackID) : nullptr;
        QImage base = baseFrame ? *baseFrame : av::CompositorImages::black(size);
        std::map<QUuid, QImage> frames;
        for (const auto& [overlay, track] : prepared->mediaTrackIDs)
            if (const QImage* frame = frameOf(track))
                frames.emplace(overlay, *frame);
        const double time = av::MediaTime::seconds(request.time);
        // The state receives the undrawn inputs first, also when no renderer is set; in that case
        // the base picture itself is the result.
        state->cache(base, frames, time);
        const MediaRenderState::Renderer renderer = state->renderer();
        QImage drawn = renderer ? renderer(base, frames, prepared->images, time) : base;
        if (drawn.isNull() || drawn.width() <= 0 || drawn.height() <= 0)
            return QImage();
        // A result of another size is stretched to the render size without keeping its aspect,
        // which also covers a base frame passed through undrawn.
        if (!size.isEmpty() && drawn.size() != size)
            drawn = drawn.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return drawn;
    };
    return video;
}

} // namespace morvane::VideoMediaComposition
