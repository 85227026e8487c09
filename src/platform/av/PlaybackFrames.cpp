#include "platform/av/PlaybackFrames.h"

#include "platform/av/CompositorImages.h"
#include "platform/av/MediaError.h"
#include "platform/av/MediaTime.h"

#include <algorithm>

namespace morvane::av {

PlaybackFrames::PlaybackFrames(std::shared_ptr<const PlaybackPlan> plan)
    : playing(std::move(plan)) {}

PlaybackFrames::~PlaybackFrames() = default;

VideoFrameReader& PlaybackFrames::reader(const QString& path, int trackId) {
    auto& reader = readers[{path, trackId}];
    if (!reader) {
        VideoFrameReader::Options options;
        options.trackId = trackId;
        options.maximumSize = playing->video.renderSize;
        reader = std::make_unique<VideoFrameReader>(path, options);
    }
    return *reader;
}

void PlaybackFrames::setSkipping(VideoFrameReader::Skipping skipping) {
    skip = skipping;
}

PlaybackFrames::Span PlaybackFrames::gridSpan(std::int64_t origin, std::int64_t limit,
                                              std::int64_t time) const {
    const std::int64_t duration = std::max<std::int64_t>(playing->frameDuration, 1);
    const std::int64_t start = origin + (time - origin) / duration * duration;
    return {start, std::max(std::min(start + duration, limit), start + 1)};
}

std::optional<PlaybackFrames::Span> PlaybackFrames::mediaSpan(const CompositionSegment& segment,
                                                              std::int64_t time) {
    const PacketIndex& index = reader(segment.path, segment.sourceTrackId).index();
    auto frame = index.frameAt(index.streamTime(MediaTime::seconds(segment.sourceTime(time))));
    if (!frame)
        return std::nullopt;
    const auto spanOf = [&](std::size_t i) {
        const std::int64_t first = MediaTime::ticks(index.seconds(index.entries()[i].pts));
        const std::int64_t last = MediaTime::ticks(index.seconds(index.frameEnd(i)));
        return Span{std::max(segment.target.start, segment.targetTime(first)),
                    std::min(segment.target.end(), segment.targetTime(last))};
    };
    Span span = spanOf(*frame);
    // A time just before a frame's start reads as that frame in the stream's coarser time
    // base; it belongs to the frame before.
    if (span.start > time && *frame > 0)
        span = spanOf(*frame - 1);
    span.start = std::min(span.start, time);
    span.end = std::max(span.end, time + 1);
    return span;
}

PlaybackFrames::Span PlaybackFrames::spanAt(std::int64_t time) {
    time = std::clamp<std::int64_t>(time, 0, std::max<std::int64_t>(playing->duration - 1, 0));
    const CompositionSegment* segment =
        playing->baseTrack ? playing->composition.segmentAt(*playing->baseTrack, time) : nullptr;
    if (!segment)
        return gridSpan(0, playing->duration, time);
    if (segment->kind == CompositionSegment::Kind::media)
        if (auto span = mediaSpan(*segment, time))
            return *span;
    return gridSpan(segment->target.start, segment->target.end(), time);
}

std::optional<PlaybackFrames::Span>
PlaybackFrames::keyFrameSpan(std::int64_t time, std::int64_t earliest, std::int64_t latest) {
    time = std::clamp<std::int64_t>(time, 0, std::max<std::int64_t>(playing->duration - 1, 0));
    const CompositionSegment* segment =
        playing->baseTrack ? playing->composition.segmentAt(*playing->baseTrack, time) : nullptr;
    if (!segment || segment->kind != CompositionSegment::Kind::media)
        return spanAt(time);
    const PacketIndex& index = reader(segment->path, segment->sourceTrackId).index();
    const auto frame =
        index.frameAt(index.streamTime(MediaTime::seconds(segment->sourceTime(time))));
    if (!frame)
        return spanAt(time);
    const auto startOf = [&](std::size_t i) {
        return segment->targetTime(MediaTime::ticks(index.seconds(index.entries()[i].pts)));
    };
    std::optional<Span> best;
    const auto consider = [&](std::size_t i) {
        const std::int64_t start = startOf(i);
        if (start < segment->target.start || start >= segment->target.end() || start < earliest ||
            start > latest)
            return;
        if (!best || std::abs(start - time) < std::abs(best->start - time))
            best = spanAt(start);
    };
    consider(index.keyFrameAtOrBefore(*frame));
    for (std::size_t i = *frame + 1; i < index.size(); ++i)
        if (index.entries()[i].key) {
            consider(i);
            break;
        }
    return best;
}

PlaybackFrames::Frames PlaybackFrames::framesAt(std::int64_t time,
                                                const CancellationTokenPtr& token) {
    Frames result;
    result.span = spanAt(time);
    time = std::clamp(time, result.span.start, result.span.end - 1);
    const auto& composition = playing->composition;

    // The base track first: while skipping, its frame may be a later one, which moves the time.
    if (playing->baseTrack)
        if (const CompositionSegment* segment = composition.segmentAt(*playing->baseTrack, time);
            segment && segment->kind == CompositionSegment::Kind::media) {
            VideoFrameReader& base = reader(segment->path, segment->sourceTrackId);
            base.setSkipping(skip);
            const PacketIndex& index = base.index();
            if (const auto frame = index.frameAt(
                    index.streamTime(MediaTime::seconds(segment->sourceTime(time))))) {
                VideoFrame picture = base.frameOrLater(*frame, token);
                if (picture.index != *frame) {
                    const std::int64_t later = segment->targetTime(MediaTime::ticks(picture.time));
                    if (later < segment->target.end()) {
                        time = later;
                        result.span = spanAt(later);
                    }
                }
                result.request.sourceFrames.emplace(*playing->baseTrack, std::move(picture.image));
            }
        }

    result.request.time = time;
    result.request.renderSize = playing->video.renderSize;
    for (const auto& track : composition.tracks()) {
        if (track.type != MediaType::video || result.request.sourceFrames.count(track.id))
            continue;
        std::optional<QImage> frame;
        if (const CompositionSegment* segment = composition.segmentAt(track.id, time)) {
            if (segment->kind == CompositionSegment::Kind::black) {
                frame = CompositorImages::black(playing->video.renderSize);
            } else if (segment->kind == CompositionSegment::Kind::media) {
                try {
                    VideoFrameReader& overlay = reader(segment->path, segment->sourceTrackId);
                    overlay.setSkipping(VideoFrameReader::Skipping::none);
                    frame =
                        overlay.frameAt(MediaTime::seconds(segment->sourceTime(time)), token).image;
                } catch (const MediaError& error) {
                    // Past the source's last frame nothing shows.
                    if (error.errorCase() != MediaError::Case::invalidRange)
                        throw;
                }
            }
        }
        result.request.sourceFrames.emplace(track.id, std::move(frame));
    }
    return result;
}

} // namespace morvane::av
