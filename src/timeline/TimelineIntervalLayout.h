#pragma once

#include <QUuid>

#include <iterator>
#include <vector>

namespace morvane::TimelineIntervalLayout {

// How a lane packs its bars. Every lane of the timeline goes through rows() with one of the
// two presets below; the presets differ on purpose and lanes rely on their exact rules.
struct Options {
    // A bar fits a row when the row's end is at most the bar's start + tolerance.
    double tolerance = 0;
    // Bars with equal start and end are ordered by the text of their ids; without it they
    // keep their input order (a stable sort).
    bool idTieBreak = true;
};

// Effect lanes (speed, zoom, text, blur, dynamic): exact comparison, total order.
inline constexpr Options exactRows{0, true};
// Clip lanes (media, audio): a bar may start up to a microsecond before the previous bar of
// its row ends; equal bars keep their input order.
inline constexpr Options microsecondSlackRows{0.000001, false};

struct Interval {
    QUuid id;
    double start = 0;
    double end = 0;
};

// Greedy first-fit: bars sorted by start, then end (then id text), each placed in the first
// row whose last bar ends early enough, else in a new row. A row's end is the end of its last
// bar. Rows come in the order they were opened, ids in placement order.
std::vector<std::vector<QUuid>> rows(std::vector<Interval> intervals, Options options);

template <class Items, class Start, class End>
std::vector<std::vector<QUuid>> rows(const Items& items, Start start, End end,
                                     Options options = exactRows) {
    std::vector<Interval> intervals;
    intervals.reserve(std::size(items));
    for (const auto& item : items)
        intervals.push_back({item.id, double(start(item)), double(end(item))});
    return rows(std::move(intervals), options);
}

} // namespace morvane::TimelineIntervalLayout
