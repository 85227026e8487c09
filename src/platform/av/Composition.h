#pragma once

#include "platform/av/MediaTrack.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace morvane::av {

// A stretch of time in ticks of 1/70 560 000 s.
struct TimeRange {
    std::int64_t start = 0;
    std::int64_t duration = 0;

    std::int64_t end() const { return start + duration; }
    bool contains(std::int64_t time) const { return start <= time && time < end(); }
    bool operator==(const TimeRange&) const = default;
};

// One piece of a composition track: material of a file's track (a source range of another
// length than the target range plays time-scaled), an empty stretch, or black.
struct CompositionSegment {
    enum class Kind { media, empty, black };

    Kind kind = Kind::empty;
    TimeRange target;
    QString path;
    int sourceTrackId = 0;
    TimeRange source;

    // The source time that plays at a composition time inside the target range.
    std::int64_t sourceTime(std::int64_t time) const;
    // The earliest composition time whose source time is at or after `sourceTime`.
    std::int64_t targetTime(std::int64_t sourceTime) const;

    bool operator==(const CompositionSegment&) const = default;
};

struct CompositionTrack {
    int id = 0;
    MediaType type = MediaType::video;
    // In time order, without overlaps.
    std::vector<CompositionSegment> segments;

    // The first segment that ends after `time` (a binary search): the one covering `time`, else
    // the next one after it; end() when none.
    std::vector<CompositionSegment>::const_iterator firstEndingAfter(std::int64_t time) const;
    // The segment covering `time`, if any.
    const CompositionSegment* segmentAt(std::int64_t time) const;

    bool operator==(const CompositionTrack&) const = default;
};

// Tracks of segments, as a plain value with the editing operations of a mutable composition.
class Composition {
public:
    // Adds an empty track and returns its id (the largest id so far + 1).
    int addTrack(MediaType type);
    // Adds an empty track with a chosen id; false when the id is taken.
    bool addTrack(MediaType type, int id);
    const std::vector<CompositionTrack>& tracks() const { return allTracks; }
    const CompositionTrack* track(int id) const;

    // Puts the source range of a file's track at `at` on one track; what follows on that track
    // moves later by the source's duration. A gap before `at` becomes an empty segment. Adding
    // at or after the track's end costs amortised constant time, so a track of many pieces is
    // built in time order in linear time.
    void insertTimeRange(int trackId, const QString& path, int sourceTrackId, TimeRange source,
                         std::int64_t at);
    // The same with an empty or a black stretch.
    void insertEmptyTimeRange(int trackId, TimeRange range);
    void insertBlackTimeRange(int trackId, TimeRange range);
    // Removes the range from every track; what follows moves earlier.
    void removeTimeRange(TimeRange range);
    // The same on one track only.
    void removeTimeRange(int trackId, TimeRange range);
    // Makes the range of every track last `duration`: its material plays time-scaled.
    void scaleTimeRange(TimeRange range, std::int64_t duration);
    // The same on one track only; scaling the last piece of a track touches only that piece.
    void scaleTimeRange(int trackId, TimeRange range, std::int64_t duration);

    // The segment of a track that covers a composition time, if any.
    const CompositionSegment* segmentAt(int trackId, std::int64_t time) const;
    // The end of the longest track.
    std::int64_t duration() const;

    // Objects that live as long as any copy of the composition: files it reads that are removed
    // when their last holder lets go (a proxy's folder goes with its lease).
    void retain(std::shared_ptr<const void> owner) { owners.push_back(std::move(owner)); }
    const std::vector<std::shared_ptr<const void>>& retained() const { return owners; }

    bool operator==(const Composition&) const = default;

private:
    CompositionTrack* mutableTrack(int id);
    void insert(int trackId, CompositionSegment segment, std::int64_t at);

    std::vector<CompositionTrack> allTracks;
    std::vector<std::shared_ptr<const void>> owners;
};

} // namespace morvane::av
