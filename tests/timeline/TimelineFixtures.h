/*
 * Builds small timelines and readable expectations for the timeline tests. The span helpers take
 * plain integers and turn them into stable ids, `timeline` collects the spans, and `intervals`
 * reduces the maps an edit produces to plain numbers that can be compared and printed.
 */
#pragma once

#include "timeline/BaseTimeline.h"

#include <QUuid>

#include <initializer_list>
#include <optional>

namespace morvane::test {

// Fixed identities, so that golden documents and expectations can name spans.
inline QUuid fixedID(int n) {
    // The number is zero-padded to twelve decimal digits, so 1 gives an id ending in 000000000001.
    return QUuid(QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QChar(u'0')));
}

inline BaseTimelineSpan sourceSpan(int id, double start, double end,
                                   std::optional<QString> name = std::nullopt) {
    return {fixedID(id), start, end, false, std::nullopt, std::move(name)};
}

inline BaseTimelineSpan blackSpan(int id, double length) {
    // A black span has no source position, so it runs from 0 and its end equals its length.
    return {fixedID(id), 0, length, true};
}

inline BaseTimelineSpan mediaSpan(int id, double start, double end,
                                  const BaseTimelineSource& source) {
    return {fixedID(id), start, end, false, source};
}

inline BaseTimeline timeline(double sourceDuration, std::initializer_list<BaseTimelineSpan> spans) {
    return {sourceDuration, CowVector<BaseTimelineSpan>(spans)};
}

// The old and new display intervals of a map, without its ids.
struct Interval4 {
    double oldStart, oldEnd, newStart, newEnd;
    // Compares the doubles exactly, so expected values need arithmetic that comes out without
    // rounding.
    bool operator==(const Interval4&) const = default;
};

inline std::vector<Interval4> intervals(const std::vector<BaseTimelineTimeMap>& maps) {
    std::vector<Interval4> result;
    for (const auto& m : maps)
        result.push_back({m.oldStart, m.oldEnd, m.newStart, m.newEnd});
    return result;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// `Interval4`.
inline void PrintTo(const Interval4& i, std::ostream* os) {
    *os << i.oldStart << "–" << i.oldEnd << " → " << i.newStart << "–" << i.newEnd;
}

} // namespace morvane::test
