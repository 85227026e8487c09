/*
 * Turns a time on the item's timeline into a frame of the base track, the span it covers and the
 * pictures of the video tracks. The span methods find the base segment, map the time into its
 * source's packet index through frameIndex and map the frame's bounds back to the timeline.
 * framesAt and playOn read the base picture on that footing and pass it to assemble, which reads
 * the remaining tracks. They share the readers, kept by file and track, so a decoder's position
 * carries over from one call to the next.
 */
#include "platform/av/PlaybackFrames.h"

#include "platform/av/CompositorImages.h"
#include "platform/av/MediaError.h"
#include "platform/av/MediaTime.h"
#include "platform/av/OpenedFile.h"

#include <algorithm>

namespace morvane::av {

// The plan must not be null: the methods read it without a check.
PlaybackFrames::PlaybackFrames(std::shared_ptr<const PlaybackPlan> plan)
    : playing(std::move(plan)) {}

PlaybackFrames::~PlaybackFrames() = default;

// Both reader() and prepareHandover take their options here, so a reader prepared ahead makes the
// same kind of pictures as the one it stands in for.
VideoFrameReader::Options PlaybackFrames::readerOptions(int trackId) const {
    VideoFrameReader::Options options;
    options.trackId = trackId;
    options.maximumSize = playing->frameSize;
    options.scalesUp = true;
    // The pictures go to the screen.
    options.format = QImage::Format_ARGB32_Premultiplied;
    options.shareableImages = true;
    // A one-frame editor opens on the frame on screen without decoding it again.
    options.sharesPictures = true;
    return options;
}

// Finds the reader in three steps: a prepared one replaces whatever the slot holds, then the input
// the item opened is used if the slot is still empty, and last the file is opened anew.
VideoFrameReader& PlaybackFrames::reader(const QString& path, int trackId) {
    auto& reader = readers[{path, trackId}];
    if (preroll && preroll->path() == path && preroll->trackId() == trackId) {
        // The prepared reader stands where playing goes on.
        if (auto prepared = preroll->take())
            reader = std::move(prepared);
        // The preparation is spent even if it handed over nothing; the slot then keeps its reader
        // or gets one below.
        preroll.reset();
    }
    const std::shared_ptr<OpenedFile>& opened = playing->openedFile;
    // Asked only while the slot is empty, since the input can be taken once; when it is gone,
    // take() gives null and the path is opened instead.
    if (!reader && opened && opened->asset().path() == path)
        if (std::unique_ptr<PayloadSkippingInput> input = opened->take())
            reader = std::make_unique<VideoFrameReader>(opened->asset(), std::move(input),
                                                        readerOptions(trackId));
    if (!reader)
        reader = std::make_unique<VideoFrameReader>(path, readerOptions(trackId));
    return *reader;
}

void PlaybackFrames::prepareHandover(std::int64_t time, const CancellationTokenPtr& token) {
    const CompositionSegment* current = baseSegment(time);
    if (!current)
        return;
    // A segment was found, so the base track is set.
    const CompositionTrack* track = playing->composition.track(*playing->baseTrack);
    const CompositionSegment* next = nullptr;
    // Black and empty stretches are passed over, so the file after a gap is prepared while the
    // segment before the gap still plays.
    for (auto segment = track->firstEndingAfter(current->target.end());
         segment != track->segments.end(); ++segment)
        if (segment->kind == CompositionSegment::Kind::media) {
            next = &*segment;
            break;
        }
    // The start stays noted after reader() has taken the prepared reader, so repeated calls during
    // one segment prepare the next only once.
    if (!next || next->target.start == prerolledSegmentStart)
        return;
    // The same file's reader goes on by itself.
    if (current->kind == CompositionSegment::Kind::media && current->path == next->path &&
        current->sourceTrackId == next->sourceTrackId)
        return;
    prerolledSegmentStart = next->target.start;
    preroll = std::make_unique<ReaderPreroll>(
        next->path, readerOptions(next->sourceTrackId),
        [segment = *next](const PacketIndex& index) {
            return frameIndex(index, segment, segment.target.start);
        },
        token);
}

// A reader still being prepared is not in the map and counts only once reader() has taken it in.
VideoFrameReader::Counts PlaybackFrames::counts() const {
    VideoFrameReader::Counts sum;
    for (const auto& [key, reader] : readers) {
        const VideoFrameReader::Counts counts = reader->counts();
        sum.decoderFlushes += counts.decoderFlushes;
        sum.allocatedImages += counts.allocatedImages;
    }
    return sum;
}

// Goes from the item's ticks to the source's time and from there to the stream's time base. A time
// before the first frame gives nothing; only the stretch after the last frame is filled.
std::optional<std::size_t> PlaybackFrames::frameIndex(const PacketIndex& index,
                                                      const CompositionSegment& segment,
                                                      std::int64_t time) {
    const std::int64_t streamTime = index.streamTime(MediaTime::seconds(segment.sourceTime(time)));
    if (const auto frame = index.frameAt(streamTime))
        return frame;
    // From the end of the last frame (its last tick may round to it) to the segment's end, as
    // where a sound outlasts the picture, the last frame stays.
    if (!index.empty() && streamTime >= index.frameEnd(index.size() - 1) &&
        time < segment.target.end())
        return index.size() - 1;
    return std::nullopt;
}

// Null without a base track or without a segment at that time. A result that is not null therefore
// proves baseTrack is set, which the callers rely on when they dereference it.
const CompositionSegment* PlaybackFrames::baseSegment(std::int64_t time) const {
    return playing->baseTrack ? playing->composition.segmentAt(*playing->baseTrack, time) : nullptr;
}

// Steps of the frame duration counted from `origin` and cut at `limit`. With origin 0, limit 50
// and duration 20, time 45 gives [40, 50). `time` must not lie before `origin`, as the division
// rounds toward zero. The span is at least one tick long.
PlaybackFrames::Span PlaybackFrames::gridSpan(std::int64_t origin, std::int64_t limit,
                                              std::int64_t time) const {
    const std::int64_t duration = std::max<std::int64_t>(playing->frameDuration, 1);
    const std::int64_t start = origin + (time - origin) / duration * duration;
    return {start, std::max(std::min(start + duration, limit), start + 1)};
}

std::optional<PlaybackFrames::Span> PlaybackFrames::mediaSpan(const CompositionSegment& segment,
                                                              std::int64_t time) {
    const PacketIndex& index = reader(segment.path, segment.sourceTrackId).index();
    auto frame = frameIndex(index, segment, time);
    if (!frame)
        return std::nullopt;
    const auto spanOf = [&](std::size_t i) {
        const std::int64_t first = MediaTime::ticks(index.seconds(index.entries()[i].pts));
        const std::int64_t last = MediaTime::ticks(index.seconds(index.frameEnd(i)));
        // The last frame is shown to the segment's end.
        return Span{std::max(segment.target.start, segment.targetTime(first)),
                    i + 1 == index.size()
                        ? segment.target.end()
                        : std::min(segment.target.end(), segment.targetTime(last))};
    };
    Span span = spanOf(*frame);
    // A time just before a frame's start reads as that frame in the stream's coarser time
    // base; it belongs to the frame before.
    if (span.start > time && *frame > 0)
        span = spanOf(*frame - 1);
    // Rounding between the time bases can leave `time` just outside the frame, so the span is
    // widened to hold it: [100, 140) asked at 140 becomes [100, 141). Callers count on `time`
    // lying inside.
    span.start = std::min(span.start, time);
    span.end = std::max(span.end, time + 1);
    return span;
}

// The last tick of the item is duration - 1; an empty item is treated as time 0 and gives [0, 1).
PlaybackFrames::Span PlaybackFrames::spanAt(std::int64_t time) {
    time = std::clamp<std::int64_t>(time, 0, std::max<std::int64_t>(playing->duration - 1, 0));
    const CompositionSegment* segment = baseSegment(time);
    if (!segment)
        return gridSpan(0, playing->duration, time);
    if (segment->kind == CompositionSegment::Kind::media)
        if (auto span = mediaSpan(*segment, time))
            return *span;
    // A black or empty segment, or a media one without a frame here, counts its steps from its own
    // start, not from the item's.
    return gridSpan(segment->target.start, segment->target.end(), time);
}

// Weighs two candidates, the key frame at or before the shown frame and the next one after it.
// Gives nothing when both fall outside the segment or the window; `latest` itself still counts as
// inside.
std::optional<PlaybackFrames::Span>
PlaybackFrames::keyFrameSpan(std::int64_t time, std::int64_t earliest, std::int64_t latest) {
    time = std::clamp<std::int64_t>(time, 0, std::max<std::int64_t>(playing->duration - 1, 0));
    const CompositionSegment* segment = baseSegment(time);
    if (!segment || segment->kind != CompositionSegment::Kind::media)
        return spanAt(time);
    const PacketIndex& index = reader(segment->path, segment->sourceTrackId).index();
    const auto frame = frameIndex(index, *segment, time);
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
        // With key frames at 0 and 100, time 60 picks 100 (40 away against 60). At time 50 they
        // tie, and the earlier one stays because it was considered first.
        if (!best || std::abs(start - time) < std::abs(best->start - time))
            best = spanAt(start);
    };
    consider(index.keyFrameAtOrBefore(*frame));
    for (std::size_t i = *frame + 1; i < index.size(); ++i)
        if (index.entries()[i].key) {
            consider(i);
            // Later key frames lie only farther away.
            break;
        }
    return best;
}

// Measures from the key frame at or before the shown frame to the next one, or to the end of the
// last frame when none follows. Key frames at 0 and 500 give 500 for time 120. The result is never
// below the plan's frame duration, nor below 1, so it can serve as a step.
std::int64_t PlaybackFrames::keyFrameInterval(std::int64_t time) {
    const std::int64_t fallback = std::max<std::int64_t>(playing->frameDuration, 1);
    time = std::clamp<std::int64_t>(time, 0, std::max<std::int64_t>(playing->duration - 1, 0));
    const CompositionSegment* segment = baseSegment(time);
    if (!segment || segment->kind != CompositionSegment::Kind::media)
        return fallback;
    const PacketIndex& index = reader(segment->path, segment->sourceTrackId).index();
    const auto frame = frameIndex(index, *segment, time);
    if (!frame)
        return fallback;
    const std::size_t key = index.keyFrameAtOrBefore(*frame);
    std::size_t next = *frame + 1;
    while (next < index.size() && !index.entries()[next].key)
        ++next;
    const std::int64_t end =
        next < index.size() ? index.entries()[next].pts : index.frameEnd(index.size() - 1);
    const auto targetTime = [&](std::int64_t pts) {
        return segment->targetTime(MediaTime::ticks(index.seconds(pts)));
    };
    return std::max(targetTime(end) - targetTime(index.entries()[key].pts), fallback);
}

PlaybackFrames::Frames PlaybackFrames::framesAt(std::int64_t time,
                                                const CancellationTokenPtr& token) {
    const Span span = spanAt(time);
    // Brings a time outside the item into the span found: in an item of 1000 ticks whose last
    // frame covers [960, 1000), time 5000 becomes 999.
    time = std::clamp(time, span.start, span.end - 1);
    SourceFrames base;
    if (const CompositionSegment* segment = baseSegment(time);
        segment && segment->kind == CompositionSegment::Kind::media) {
        VideoFrameReader& reader = this->reader(segment->path, segment->sourceTrackId);
        const PacketIndex& index = reader.index();
        // Without a frame here the base track gets no entry, and assemble looks it up like any
        // other track.
        if (const auto frame = frameIndex(index, *segment, time))
            base.emplace(*playing->baseTrack, reader.frame(*frame, token).image);
    }
    return assemble(span, time, std::move(base), token);
}

// Where the base track has no frame at `target` there is nothing to read on to, so framesAt
// answers instead.
PlaybackFrames::Frames PlaybackFrames::playOn(std::int64_t target, bool jumpsToKeyFrame,
                                              const CancellationTokenPtr& token) {
    const CompositionSegment* segment = baseSegment(target);
    if (!segment || segment->kind != CompositionSegment::Kind::media)
        return framesAt(target, token);
    VideoFrameReader& reader = this->reader(segment->path, segment->sourceTrackId);
    const PacketIndex& index = reader.index();
    const std::optional<std::size_t> frame = frameIndex(index, *segment, target);
    if (!frame)
        return framesAt(target, token);
    std::optional<VideoFrame> picture = reader.readOn(*frame, jumpsToKeyFrame, token);
    if (!picture) {
        // Nothing decodes up to the stream's end: nothing shows for the rest of the segment.
        const Span rest{target, segment->target.end()};
        // The empty picture is an entry all the same, which keeps assemble from reading the base
        // track again.
        return assemble(rest, target, {{*playing->baseTrack, std::nullopt}}, token);
    }
    // The span follows the picture that came, not the one asked for. A first frame that starts
    // before the segment's cut maps to a time before the segment, so it is clamped back in.
    const std::int64_t shown = segment->targetTime(MediaTime::ticks(picture->time));
    Span span = spanAt(std::clamp(shown, segment->target.start, segment->target.end() - 1));
    if (picture->index < *frame) {
        // The stream ended before the frame: its last picture stays up to the segment's end.
        span = {target, segment->target.end()};
    }
    // The other tracks are read at the start of the span, so they match the base picture when it
    // is a later one than `target` asked for.
    return assemble(span, span.start, {{*playing->baseTrack, std::move(picture->image)}}, token);
}

PlaybackFrames::Frames PlaybackFrames::assemble(Span span, std::int64_t time, SourceFrames decided,
                                                const CancellationTokenPtr& token) {
    Frames result;
    result.span = span;
    result.request.time = time;
    result.request.renderSize = playing->frameSize;
    result.request.sourceFrames = std::move(decided);
    const auto& composition = playing->composition;
    for (const auto& track : composition.tracks()) {
        // An entry decides a track even when it holds no picture, so the test is for the entry and
        // not for its value.
        if (track.type != MediaType::video || result.request.sourceFrames.count(track.id))
            continue;
        std::optional<QImage> frame;
        if (const CompositionSegment* segment = composition.segmentAt(track.id, time)) {
            if (segment->kind == CompositionSegment::Kind::black) {
                frame = CompositorImages::black(playing->frameSize);
            } else if (segment->kind == CompositionSegment::Kind::media) {
                try {
                    frame = reader(segment->path, segment->sourceTrackId)
                                .frameAt(MediaTime::seconds(segment->sourceTime(time)), token)
                                .image;
                } catch (const MediaError& error) {
                    // Past the source's last frame nothing shows.
                    if (error.errorCase() != MediaError::Case::invalidRange)
                        throw;
                }
            }
        }
        // A track with nothing to show still gets an entry, an empty one, so the request names
        // each video track of the composition.
        result.request.sourceFrames.emplace(track.id, std::move(frame));
    }
    return result;
}

} // namespace morvane::av
