#pragma once

#include "controls/EffectTimelineInterval.h"
#include "timeline/views/TimelineLane.h"

#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <map>
#include <set>
#include <vector>

namespace morvane {

// A lane's items for records with an `id`, a `start` and an `end`, in the records' order.
template <typename Records>
std::vector<TimelineIntervalLayout::Interval> laneIntervals(const Records& records) {
    std::vector<TimelineIntervalLayout::Interval> items;
    for (const auto& record : records)
        items.push_back({record.id, record.start, record.end});
    return items;
}

// The bar the lane shows for `id` (`Item::bar`), null when it has none or hides it.
template <typename Item>
auto shownLaneBar(const std::map<QUuid, Item>& bars, const QUuid& id) -> decltype(Item::bar) {
    const auto found = bars.find(id);
    return found == bars.end() || found->second.bar->isHidden() ? nullptr : found->second.bar;
}

// Shows `bar` in `row` with `parameters`: moved into the row when it lies elsewhere, masked to its
// strip and raised above the bars placed before it.
void showLaneBar(EffectTimelineInterval& bar, QWidget& row,
                 const EffectTimelineInterval::Parameters& parameters);

// Paints the rounded backgrounds of a lane's rows, tinted with `color`.
void paintLaneRows(QWidget& lane, const std::vector<QWidget*>& rows, const QColor& color);

// Fits the widgets of a lane whose items are bars packed into rows to the rows it now shows.
// `bars` holds each item's widgets by id (`Item::bar`, whose children are the item's other
// widgets), `rows` one widget per row. The bars of ids that no row holds any more, or that
// `exists` no longer knows, go first (deleted later); bars that stay keep their place until
// their row is known, so that a row that goes takes none of them with it. Then the row widgets
// become as many as the rows, a new one named `rowName(n)` for its number n from 1.
template <typename Item>
void fitLaneBars(QWidget& lane, const TimelineLane::Rows& shown,
                 const std::function<bool(const QUuid&)>& exists,
                 const std::function<QString(qint64)>& rowName, std::map<QUuid, Item>& bars,
                 std::vector<QWidget*>& rows) {
    std::set<QUuid> kept;
    for (const auto& row : shown)
        for (const QUuid& id : row)
            if (exists(id))
                kept.insert(id);
    for (auto each = bars.begin(); each != bars.end();) {
        if (kept.contains(each->first)) {
            ++each;
            continue;
        }
        each->second.bar->hide();
        each->second.bar->deleteLater();
        each = bars.erase(each);
    }
    while (rows.size() > shown.size()) {
        QWidget* row = rows.back();
        for (const auto& [id, made] : bars)
            if (made.bar->parentWidget() == row)
                made.bar->setParent(&lane);
        delete row;
        rows.pop_back();
    }
    while (rows.size() < shown.size()) {
        auto* row = new QWidget(&lane);
        row->setAccessibleName(rowName(qint64(rows.size()) + 1));
        row->show();
        rows.push_back(row);
    }
}

} // namespace morvane
