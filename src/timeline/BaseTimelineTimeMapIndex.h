#pragma once

#include "timeline/BaseTimelineTimeMap.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace morvane {

// The time maps of one edit, arranged so that moving an old time through them costs one
// bisection: built in O(N log N) for N maps, each query then takes O(log N). The answers are
// exactly those of scanning every map (floating-point addition and subtraction are monotonic,
// so the smallest image and the nearest boundary can be found in sorted order).
//
// The maps' times are finite, as every edit of a timeline makes them.
class BaseTimelineTimeMapIndex {
public:
    explicit BaseTimelineTimeMapIndex(std::vector<BaseTimelineTimeMap> maps);

    const std::vector<BaseTimelineTimeMap>& maps() const { return list; }

    // The smallest new time of a finite old time inside kept material: oldStart ≤ t < oldEnd,
    // or oldStart < t ≤ oldEnd with preferPrevious. None when no map holds it.
    std::optional<double> smallestImage(double time, bool preferPrevious) const;
    // Where the old boundary nearest to a finite time went: a map's start to its new start, its
    // end to its new end; of equally near boundaries the smallest new time. None without maps.
    std::optional<double> nearestBoundary(double time) const;

private:
    // The smallest new time among boundaries first … last - 1 (distinct points).
    double smallestBoundaryValue(std::size_t first, std::size_t last) const;

    std::vector<BaseTimelineTimeMap> list;
    // Every distinct old boundary, ascending.
    std::vector<double> points;
    // For the piece between points j and j + 1 (both ends open): the smallest offset of the maps
    // that cover it, or +∞. A map covers the pieces from its start to its end, and a point
    // exactly when it covers the piece after it (starts are inclusive) or the piece before it
    // (with preferPrevious, ends are inclusive).
    std::vector<double> smallestOffset;
    // A minimum segment tree over the smallest new time at each point: leaves at
    // points.size() + j.
    std::vector<double> boundaryTree;
};

} // namespace morvane
