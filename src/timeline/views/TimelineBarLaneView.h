#pragma once

#include "controls/EffectTimelineInterval.h"
#include "timeline/views/TimelineLane.h"
#include "timeline/views/TimelineLaneView.h"

#include <QUuid>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace morvane {

// A lane whose records show as bars packed into rows (inserted media, blur regions, counters,
// texts): it keeps the rows the panel hands it, one widget per row and one bar per record of
// the rows, refreshes on new rows, on a change of width and when it shows, and paints the rows'
// backgrounds under the bars. A bar selects its record on a click, moves it by its body and
// trims it by its grips, each drag bracketed as one adjustment, and hands the keyboard back to
// the timeline afterwards.
class TimelineBarLaneView : public TimelineLaneView {
    Q_OBJECT
public:
    using TimelineLaneView::TimelineLaneView;

    void setRows(const TimelineLane::Rows& rows) override;

    // The bar of a record on the lane, null when it has none.
    EffectTimelineInterval* bar(const QUuid& id) const;

protected:
    // What the bar of one record does.
    struct BarActions {
        // A click on the bar.
        std::function<void()> select;
        // A drag of its body or a grip: the record's new range.
        std::function<void(double start, double end)> setRange;
        // True as a drag starts, false as it ends.
        std::function<void(bool started)> adjusting;
    };
    // How the rows are laid out and what every bar of them shares.
    struct RowLayout {
        // Where the first row starts, and from one row's top to the next.
        double top = 0;
        double pitch = 0;
        double height = 24;
        // The timeline's length and the shortest a record may become.
        double duration = 0;
        double minimumDuration = 1.0 / 30;
        std::optional<QUuid> selected;
    };
    // How the bar of a record shows in a row: its title, icon, range and whether it is on; none
    // for an id without a record, whose place stays empty.
    using BarLook = std::function<std::optional<EffectTimelineInterval::Parameters>(const QUuid& id,
                                                                                    QWidget& row)>;

    // Makes the lane's widgets and places them; the lane's own.
    virtual void refresh() = 0;
    // The actions of the bar of the record `id`, asked for once as the bar is made.
    virtual BarActions barActions(const QUuid& id) = 0;

    // Drops the bars of ids that no row holds or `exists` no longer knows and makes the row
    // widgets as many as the rows, a new one named `rowName(n)` for its number n from 1.
    void fitRows(const std::function<bool(const QUuid&)>& exists,
                 const std::function<QString(qint64)>& rowName);
    // Places row k at `layout.top + k * layout.pitch` as wide as the lane and shows in it the bar
    // of every id `look` knows, the selected one above the others of its row; `rowDone(row)`
    // runs after each row.
    void placeRows(const RowLayout& layout, const BarLook& look,
                   const std::function<void(QWidget& row)>& rowDone = {});

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

    TimelineLane::Rows shownRows;
    // One row widget per row (an accessibility container), top first.
    std::vector<QWidget*> laneRows;

private:
    struct LaneBar {
        EffectTimelineInterval* bar = nullptr;
    };

    EffectTimelineInterval& barFor(const QUuid& id);

    std::map<QUuid, LaneBar> bars;
};

} // namespace morvane
