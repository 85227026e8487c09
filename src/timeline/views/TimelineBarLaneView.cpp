/*
 * Keeps one reusable bar per record id and lays the bars out again whenever the subclass's refresh
 * runs. New rows, a new width and showing the lane all lead to that refresh. It has to call
 * fitRows before placeRows, because placing indexes the row widgets by the positions of the shown
 * rows. Bars are made on demand while placing, and later passes only give them new parameters.
 */
#include "timeline/views/TimelineBarLaneView.h"

#include "controls/EditorTheme.h"
#include "timeline/views/TimelineInputView.h"
#include "timeline/views/TimelineLaneBars.h"

#include <QResizeEvent>

namespace morvane {

void TimelineBarLaneView::setRows(const TimelineLane::Rows& rows) {
    shownRows = rows;
    refresh();
}

EffectTimelineInterval* TimelineBarLaneView::bar(const QUuid& id) const {
    return shownLaneBar(bars, id);
}

// The callbacks are bound once, as the bar is made, and stay for its life, so they must not depend
// on values that change between refreshes.
EffectTimelineInterval& TimelineBarLaneView::barFor(const QUuid& id) {
    auto found = bars.find(id);
    if (found != bars.end())
        return *found->second.bar;
    BarActions actions = barActions(id);
    auto* made = new EffectTimelineInterval({}, this);
    made->onSelect = std::move(actions.select);
    made->onChange = std::move(actions.setRange);
    made->onEditingChanged = std::move(actions.adjusting);
    made->focusTimeline = [this](bool deletion) {
        TimelineInputView::returnFocus(window(), deletion);
    };
    bars.emplace(id, LaneBar{made});
    return *made;
}

void TimelineBarLaneView::fitRows(const std::function<bool(const QUuid&)>& exists,
                                  const std::function<QString(qint64)>& rowName) {
    fitLaneBars(*this, shownRows, exists, rowName, bars, laneRows);
}

void TimelineBarLaneView::placeRows(const RowLayout& layout, const BarLook& look,
                                    const std::function<void(QWidget& row)>& rowDone) {
    const double w = width();
    for (std::size_t k = 0; k < shownRows.size(); ++k) {
        QWidget* row = laneRows[k];
        // Heights come from the layout and not from the lane: with top 0 and pitch 28, row 2
        // starts at 56.
        row->setGeometry(
            QRectF(0, layout.top + double(k) * layout.pitch, w, layout.height).toRect());
        EffectTimelineInterval* selectedBar = nullptr;
        for (const QUuid& id : shownRows[k]) {
            std::optional<EffectTimelineInterval::Parameters> parameters = look(id, *row);
            // Leaving before barFor means an id without a record gets no bar made for it.
            if (!parameters)
                continue;
            EffectTimelineInterval& made = barFor(id);
            // What all bars share is written over whatever `look` filled in, so a subclass sets
            // these fields through the layout.
            parameters->duration = layout.duration;
            parameters->width = w;
            parameters->selected = layout.selected == id;
            parameters->minimumDuration = layout.minimumDuration;
            parameters->height = layout.height;
            parameters->labelHeight = layout.height;
            parameters->allowsSelectionDeletion = true;
            showLaneBar(made, *row, *parameters);
            if (parameters->selected)
                selectedBar = &made;
        }
        // Raised after the whole row is placed, since a bar shown later could otherwise cover it.
        if (selectedBar)
            selectedBar->raise();
        if (rowDone)
            rowDone(*row);
    }
}

void TimelineBarLaneView::paintEvent(QPaintEvent*) {
    paintLaneRows(*this, laneRows, EditorTheme::withOpacity(EditorTheme::accent(), 0.04));
}

void TimelineBarLaneView::resizeEvent(QResizeEvent* event) {
    TimelineLaneView::resizeEvent(event);
    // placeRows takes only the width from the lane, so a change of height alone needs no new
    // layout.
    if (event->size().width() != event->oldSize().width())
        refresh();
}

void TimelineBarLaneView::showEvent(QShowEvent* event) {
    TimelineLaneView::showEvent(event);
    refresh();
}

} // namespace morvane
