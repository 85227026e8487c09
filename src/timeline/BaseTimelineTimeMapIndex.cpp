#include "timeline/BaseTimelineTimeMapIndex.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace morvane {

namespace {

constexpr double none = std::numeric_limits<double>::infinity();

} // namespace

BaseTimelineTimeMapIndex::BaseTimelineTimeMapIndex(std::vector<BaseTimelineTimeMap> maps)
    : list(std::move(maps)) {
    // Every edge of every map (its time, and twice the map's position plus 1 for an end),
    // sorted: the distinct times are the points, and each map learns the points of its edges.
    std::vector<std::pair<double, std::size_t>> edges;
    edges.reserve(2 * list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        edges.emplace_back(list[i].oldStart, 2 * i);
        edges.emplace_back(list[i].oldEnd, 2 * i + 1);
    }
    std::sort(edges.begin(), edges.end());
    std::vector<std::size_t> pointOfEdge(edges.size());
    for (const auto& [time, edge] : edges) {
        if (points.empty() || points.back() != time)
            points.push_back(time);
        pointOfEdge[edge] = points.size() - 1;
    }

    // Two segment trees, each with its leaves after its inner nodes. A map's offset is kept on
    // the nodes that cover the pieces from its start to its end (each of those pieces then has
    // exactly one such node among its ancestors); pushed down to the leaves, each piece holds
    // its smallest offset. Each point's smallest new time goes into the boundary tree.
    const std::size_t count = points.size();
    const std::size_t pieces = count == 0 ? 0 : count - 1;
    smallestOffset.assign(2 * pieces, none);
    boundaryTree.assign(2 * count, none);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const BaseTimelineTimeMap& map = list[i];
        const std::size_t start = pointOfEdge[2 * i];
        const std::size_t end = pointOfEdge[2 * i + 1];
        double& startValue = boundaryTree[count + start];
        double& endValue = boundaryTree[count + end];
        startValue = std::min(startValue, map.newStart);
        endValue = std::min(endValue, map.newEnd);
        const double offset = map.offset();
        for (std::size_t low = start + pieces, high = end + pieces; low < high;
             low /= 2, high /= 2) {
            if (low % 2 == 1) {
                smallestOffset[low] = std::min(smallestOffset[low], offset);
                ++low;
            }
            if (high % 2 == 1) {
                --high;
                smallestOffset[high] = std::min(smallestOffset[high], offset);
            }
        }
    }
    for (std::size_t node = 1; node < pieces; ++node)
        for (std::size_t child : {2 * node, 2 * node + 1})
            smallestOffset[child] = std::min(smallestOffset[child], smallestOffset[node]);
    smallestOffset.erase(smallestOffset.begin(), smallestOffset.begin() + std::ptrdiff_t(pieces));
    for (std::size_t node = count; node-- > 1;)
        boundaryTree[node] = std::min(boundaryTree[2 * node], boundaryTree[2 * node + 1]);
}

std::optional<double> BaseTimelineTimeMapIndex::smallestImage(double time,
                                                              bool preferPrevious) const {
    const auto at = std::lower_bound(points.begin(), points.end(), time);
    const std::size_t point = std::size_t(at - points.begin());
    std::optional<std::size_t> piece;
    if (at != points.end() && *at == time) {
        if (!preferPrevious && point + 1 < points.size())
            piece = point;
        else if (preferPrevious && point > 0)
            piece = point - 1;
    } else if (point > 0 && at != points.end()) {
        piece = point - 1;
    }
    if (!piece || smallestOffset[*piece] == none)
        return std::nullopt;
    // t + o grows with o, so the smallest offset gives the smallest image.
    return time + smallestOffset[*piece];
}

std::optional<double> BaseTimelineTimeMapIndex::nearestBoundary(double time) const {
    if (points.empty())
        return std::nullopt;
    const auto distance = [time](double point) { return std::abs(time - point); };
    // |t - p| falls towards t from either side, so the boundaries at the smallest distance are
    // one run of points around t.
    const auto split = std::upper_bound(points.begin(), points.end(), time);
    double nearest = none;
    if (split != points.begin())
        nearest = distance(*(split - 1));
    if (split != points.end())
        nearest = std::min(nearest, distance(*split));
    const auto first = std::partition_point(
        points.begin(), split, [&](double point) { return distance(point) > nearest; });
    const auto last = std::partition_point(
        split, points.end(), [&](double point) { return distance(point) <= nearest; });
    return smallestBoundaryValue(std::size_t(first - points.begin()),
                                 std::size_t(last - points.begin()));
}

double BaseTimelineTimeMapIndex::smallestBoundaryValue(std::size_t first, std::size_t last) const {
    double smallest = none;
    for (first += points.size(), last += points.size(); first < last; first /= 2, last /= 2) {
        if (first % 2 == 1)
            smallest = std::min(smallest, boundaryTree[first++]);
        if (last % 2 == 1)
            smallest = std::min(smallest, boundaryTree[--last]);
    }
    return smallest;
}

} // namespace morvane
