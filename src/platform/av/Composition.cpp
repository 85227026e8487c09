/*
 * Edits tracks as ordered lists of segments, each mapping a span of composition time to a span of
 * a source. Edits first cut segments at the borders of the range, so that they can then move, drop
 * or rescale whole segments. Lookups search by segment end, which relies on that order. Inserting,
 * removing and scaling also shift what follows, so that no gap or overlap arises.
 */
#include "platform/av/Composition.h"

#include <algorithm>

namespace morvane::av {
namespace {

// The product is taken in 128 bits, since two tick counts multiplied can overflow 64. The quotient
// is cut toward zero, and a zero denominator gives 0.
std::int64_t scaled(std::int64_t value, std::int64_t numerator, std::int64_t denominator) {
    return denominator == 0 ? 0 : std::int64_t(__int128(value) * numerator / denominator);
}

// The index of the first segment that ends after `time`.
std::size_t firstIndexEndingAfter(const CompositionTrack& track, std::int64_t time) {
    return std::size_t(track.firstEndingAfter(time) - track.segments.begin());
}

// Cuts the segment that covers `time` (strictly inside it) in two.
void splitAt(CompositionTrack& track, std::int64_t time) {
    const std::size_t i = firstIndexEndingAfter(track, time);
    if (i == track.segments.size())
        return;
    CompositionSegment& segment = track.segments[i];
    if (!(segment.target.start < time && time < segment.target.end()))
        return;
    CompositionSegment second = segment;
    // Taken before the segment is shortened, because the mapping uses its full durations. Both
    // halves use this one cut, so no source tick is lost or doubled: target 0..100 over source
    // 0..50, cut at 33, gives sources 0..16 and 16..50.
    const std::int64_t sourceCut = segment.sourceTime(time);
    second.target = {time, segment.target.end() - time};
    second.source = {sourceCut, segment.source.end() - sourceCut};
    segment.target.duration = time - segment.target.start;
    segment.source.duration = sourceCut - segment.source.start;
    // Comes last, as inserting invalidates the `segment` reference.
    track.segments.insert(track.segments.begin() + std::ptrdiff_t(i) + 1, second);
}

std::int64_t trackEnd(const CompositionTrack& track) {
    return track.segments.empty() ? 0 : track.segments.back().target.end();
}

void removeRange(CompositionTrack& track, TimeRange range) {
    // After both cuts no segment straddles a border. Removing 5..15 from 0..10 and 10..20 makes
    // 0..5, 5..10, 10..15 and 15..20; the middle two go and the last moves to 5.
    splitAt(track, range.start);
    splitAt(track, range.end());
    std::erase_if(track.segments, [&range](const CompositionSegment& segment) {
        return range.start <= segment.target.start && segment.target.end() <= range.end();
    });
    for (auto& segment : track.segments)
        if (segment.target.start >= range.end())
            segment.target.start -= range.duration;
}

void scaleRange(CompositionTrack& track, TimeRange range, std::int64_t duration) {
    splitAt(track, range.start);
    splitAt(track, range.end());
    // Segments that end at or before the range stay where they are.
    const std::size_t first = firstIndexEndingAfter(track, range.start);
    for (auto segment = track.segments.begin() + std::ptrdiff_t(first);
         segment != track.segments.end(); ++segment) {
        // What follows the range keeps its length and moves by the change, which is negative when
        // the range shrinks.
        if (segment->target.start >= range.end()) {
            segment->target.start += duration - range.duration;
        } else if (segment->target.start >= range.start) {
            // Both borders are scaled, not the length, so neighbours still meet after rounding.
            // Scaling 10..20 to 5 ticks turns 10..13 and 13..20 into 10..11 and 11..15; rounded
            // lengths of 1 and 3 would lose a tick. The source stays as it is, so the segment's
            // speed changes.
            const std::int64_t start =
                range.start + scaled(segment->target.start - range.start, duration, range.duration);
            const std::int64_t end =
                range.start + scaled(segment->target.end() - range.start, duration, range.duration);
            segment->target = {start, end - start};
        }
    }
}

} // namespace

std::vector<CompositionSegment>::const_iterator
CompositionTrack::firstEndingAfter(std::int64_t time) const {
    // A segment that ends exactly at `time` is passed over, so at a border the later segment is
    // found.
    return std::upper_bound(segments.begin(), segments.end(), time,
                            [](std::int64_t at, const CompositionSegment& segment) {
                                return at < segment.target.end();
                            });
}

const CompositionSegment* CompositionTrack::segmentAt(std::int64_t time) const {
    const auto found = firstEndingAfter(time);
    // The segment found may start after `time`, hence the check that it contains it.
    return found != segments.end() && found->target.contains(time) ? &*found : nullptr;
}

std::int64_t CompositionSegment::sourceTime(std::int64_t time) const {
    return source.start + scaled(time - target.start, source.duration, target.duration);
}

// Rounds up, where sourceTime rounds down, so that the result maps back to no earlier than `time`.
// With source 0..2 on target 0..3, source 1 lies at 1.5 and gives 2, which maps back to 1; 1 would
// map back to 0.
std::int64_t CompositionSegment::targetTime(std::int64_t time) const {
    if (source.duration == 0)
        return target.start;
    const __int128 offset = __int128(time - source.start) * target.duration;
    __int128 scaledOffset = offset / source.duration;
    // Only positive offsets need the step, as division toward zero already rounds negative ones
    // up.
    if (offset % source.duration != 0 && offset > 0)
        ++scaledOffset;
    return target.start + std::int64_t(scaledOffset);
}

int Composition::addTrack(MediaType type) {
    int id = 0;
    // One above the highest id in use, so ids 1 and 7 lead to 8, and the first track gets 1.
    for (const auto& track : allTracks)
        id = std::max(id, track.id);
    allTracks.push_back({id + 1, type, {}});
    return id + 1;
}

bool Composition::addTrack(MediaType type, int id) {
    if (track(id))
        return false;
    allTracks.push_back({id, type, {}});
    return true;
}

const CompositionTrack* Composition::track(int id) const {
    const auto found = std::find_if(allTracks.begin(), allTracks.end(),
                                    [id](const CompositionTrack& track) { return track.id == id; });
    return found == allTracks.end() ? nullptr : &*found;
}

CompositionTrack* Composition::mutableTrack(int id) {
    return const_cast<CompositionTrack*>(track(id));
}

void Composition::insert(int trackId, CompositionSegment segment, std::int64_t at) {
    CompositionTrack* target = mutableTrack(trackId);
    if (!target || segment.target.duration <= 0)
        return;
    segment.target.start = at;
    // Past the track's end, an empty segment fills the gap first; exactly at the end, nothing is
    // needed between.
    if (const std::int64_t end = trackEnd(*target); at >= end) {
        if (at > end)
            target->segments.push_back(
                {CompositionSegment::Kind::empty, {end, at - end}, {}, 0, {}});
        target->segments.push_back(std::move(segment));
        return;
    }
    splitAt(*target, at);
    const std::int64_t length = segment.target.duration;
    // Looked up after the cut, which changes the list. Inserting 4 ticks at 6 into 0..10 gives
    // 0..6, the new 6..10 and 10..14. Other tracks don't move.
    const auto position =
        target->segments.begin() + std::ptrdiff_t(firstIndexEndingAfter(*target, at));
    for (auto later = position; later != target->segments.end(); ++later)
        later->target.start += length;
    target->segments.insert(position, segment);
}

void Composition::insertTimeRange(int trackId, const QString& path, int sourceTrackId,
                                  TimeRange source, std::int64_t at) {
    insert(trackId,
           {CompositionSegment::Kind::media, {at, source.duration}, path, sourceTrackId, source},
           at);
}

void Composition::insertEmptyTimeRange(int trackId, TimeRange range) {
    insert(trackId, {CompositionSegment::Kind::empty, range, {}, 0, {}}, range.start);
}

void Composition::insertBlackTimeRange(int trackId, TimeRange range) {
    insert(trackId, {CompositionSegment::Kind::black, range, {}, 0, {}}, range.start);
}

void Composition::removeTimeRange(TimeRange range) {
    for (auto& track : allTracks)
        removeRange(track, range);
}

void Composition::removeTimeRange(int trackId, TimeRange range) {
    if (CompositionTrack* target = mutableTrack(trackId))
        removeRange(*target, range);
}

void Composition::scaleTimeRange(TimeRange range, std::int64_t duration) {
    // A range without length has no ratio to scale by, and a new length of zero or less is ignored
    // too.
    if (range.duration <= 0 || duration <= 0)
        return;
    for (auto& track : allTracks)
        scaleRange(track, range, duration);
}

void Composition::scaleTimeRange(int trackId, TimeRange range, std::int64_t duration) {
    if (range.duration <= 0 || duration <= 0)
        return;
    if (CompositionTrack* target = mutableTrack(trackId))
        scaleRange(*target, range, duration);
}

const CompositionSegment* Composition::segmentAt(int trackId, std::int64_t time) const {
    const CompositionTrack* found = track(trackId);
    return found ? found->segmentAt(time) : nullptr;
}

// The end of the longest track, trailing empty segments included; 0 without tracks.
std::int64_t Composition::duration() const {
    std::int64_t end = 0;
    for (const auto& track : allTracks)
        end = std::max(end, trackEnd(track));
    return end;
}

} // namespace morvane::av
