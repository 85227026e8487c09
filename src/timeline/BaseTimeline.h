#pragma once

#include "platform/CowVector.h"
#include "platform/Json.h"
#include "timeline/BaseTimelineLocation.h"
#include "timeline/BaseTimelineRange.h"
#include "timeline/BaseTimelineSlice.h"
#include "timeline/BaseTimelineSpan.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace morvane {

struct BaseTimelineEdit;

// The edit list of the main track: spans played back to back. Display time starts at 0 at the
// start of the first span and runs through the spans in list order.
//
// Every query and edit except identity(), duration(), isIdentity(), slices() and
// hasSameMedia() checks isValid() first and gives no result for an invalid timeline. Nothing
// here throws; an operation that cannot give a meaningful result gives no value.
struct BaseTimeline {
    static constexpr double maximumDuration = 31536000;
    static constexpr std::size_t maximumSpanCount = 4096;
    // Spans that play a medium may end this much past it (rounding of probed durations).
    static constexpr double mediumTolerance = 0.000001;

    double sourceDuration = 0;
    CowVector<BaseTimelineSpan> spans;

    // One span over the whole source video. The duration is not checked.
    static BaseTimeline identity(double sourceDuration);

    // The sum of the span durations, added in list order.
    double duration() const;
    // Plays the whole source video once, in order, possibly cut into touching spans.
    bool isIdentity() const;
    std::vector<BaseTimelineSlice> slices() const;

    bool isValid() const;
    // The load check against the probed duration of the source video.
    bool isValid(double probedSourceDuration) const;

    std::optional<BaseTimeline> renaming(const QUuid& spanID, const QString& name) const;
    // Same spans, times and media; names are ignored.
    bool hasSameMedia(const std::optional<BaseTimeline>& other) const;

    // What plays at display time t; the very end maps to the end of the last span, a span
    // boundary to the later span.
    std::optional<BaseTimelineLocation> mapping(double at) const;
    // Every place where a moment of the source video plays, in display order.
    std::vector<BaseTimelineLocation> displayTimes(double forSourceTime) const;
    // The slices clipped to a display range.
    std::vector<BaseTimelineSlice> intersections(double start, double end) const;

    // Edits. Each gives the new timeline and the maps of the kept material.
    std::optional<BaseTimelineEdit> splitting(double at, double minimumDuration) const;
    std::optional<BaseTimelineRange> leadingRemovalRange(double at) const;
    std::optional<BaseTimelineRange> trailingRemovalRange(double at) const;
    std::optional<BaseTimelineEdit> removing(double start, double end) const;
    std::optional<BaseTimelineEdit> trimming(const QUuid& spanID, double sourceStart,
                                             double sourceEnd,
                                             double minimumDuration = 0.000001) const;
    // Keeps the given display ranges, in the given order (material may repeat or reorder).
    std::optional<BaseTimelineEdit> replacing(const std::vector<BaseTimelineRange>& ranges) const;
    std::optional<BaseTimeline> extendingWithBlack(double to) const;
    std::optional<BaseTimelineEdit> inserting(const BaseTimelineSource& source, double sourceStart,
                                              double sourceEnd, double at) const;
    // Shows another medium over a range; no display time moves, so the edit has no maps.
    std::optional<BaseTimelineEdit>
    replacing(double start, double end, const BaseTimelineSource& source, double sourceStart) const;

    bool operator==(const BaseTimeline&) const = default;
};

void to_json(Json& j, const BaseTimeline& timeline);
void from_json(const Json& j, BaseTimeline& timeline);

} // namespace morvane

// The edits return BaseTimelineEdit, which holds two timelines; including it here lets every
// caller of the edits use their results with this one header.
#include "timeline/BaseTimelineEdit.h"
