/*
 * Packs intervals into rows by sorting them once and then making a single greedy pass. Id texts
 * are built before the sort, so comparisons need not rebuild them.
 */
#include "timeline/TimelineIntervalLayout.h"

#include "platform/Uuid.h"

#include <algorithm>
#include <cmath>

namespace morvane::TimelineIntervalLayout {

namespace {

// Orders numbers with NaN after every number, so that a malformed time cannot break the
// strict weak order that sorting needs.
bool before(double a, double b) {
    // Two NaNs tie: neither comes before the other, and the caller goes on to its next key.
    if (std::isnan(a) || std::isnan(b))
        return !std::isnan(a) && std::isnan(b);
    return a < b;
}

struct Entry {
    Interval interval;
    QString idText;
};

} // namespace

std::vector<std::vector<QUuid>> rows(std::vector<Interval> intervals, Options options) {
    std::vector<Entry> entries;
    entries.reserve(intervals.size());
    for (Interval& interval : intervals) {
        QString text = options.idTieBreak ? Uuid::text(interval.id) : QString();
        entries.push_back({interval, std::move(text)});
    }
    std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        if (before(a.interval.start, b.interval.start))
            return true;
        if (before(b.interval.start, a.interval.start))
            return false;
        if (before(a.interval.end, b.interval.end))
            return true;
        if (before(b.interval.end, a.interval.end))
            return false;
        return options.idTieBreak && a.idText < b.idText;
    });

    std::vector<std::vector<QUuid>> result;
    // rowEnds[i] is the end of result[i]; both grow together, so a position in one indexes the
    // other.
    std::vector<double> rowEnds;
    for (const Entry& entry : entries) {
        const double start = entry.interval.start;
        // With no tolerance, bars 0–2, 1–3 and 2–4 give two rows: 1 is before 2, so the second bar
        // opens a row, and the third returns to the first row. A NaN start or row end never fits.
        const auto fits = std::find_if(rowEnds.begin(), rowEnds.end(), [&](double rowEnd) {
            return rowEnd <= start + options.tolerance;
        });
        if (fits == rowEnds.end()) {
            result.push_back({entry.interval.id});
            rowEnds.push_back(entry.interval.end);
        } else {
            result[fits - rowEnds.begin()].push_back(entry.interval.id);
            *fits = entry.interval.end;
        }
    }
    return result;
}

} // namespace morvane::TimelineIntervalLayout
