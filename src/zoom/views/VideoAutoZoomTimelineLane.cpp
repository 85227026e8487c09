/*
 * Lays out and paints the auto-zoom rows of the timeline and passes bar gestures on to the zoom
 * commands. The panel gets the intervals, the height and a view factory from `registration()` and
 * hands the packed rows of ids back through `setRows()`. `refresh()` then matches row widgets,
 * strips and bars to those rows and places them, while `paintEvent` draws the row backgrounds and
 * the tracking strips from the resulting geometry. The height formula and the layout loop must use
 * the same pitches, or the rows would not fit the height the panel reserves.
 */
#include "zoom/views/VideoAutoZoomTimelineLane.h"

#include "controls/EditorTheme.h"
#include "controls/EffectTimelineInterval.h"
#include "editor/EditorViewModel.h"
#include "timeline/views/TimelineInputView.h"
#include "timeline/views/TimelineLaneBars.h"
#include "zoom/editing/VideoAutoZoomEditing.h"
#include "zoom/views/TrackedZoomReviewLane.h"

#include <QPainter>
#include <QResizeEvent>

#include <algorithm>

namespace morvane {

namespace {

// Place of the zoom in the whole list counted from 1, with 0 for an id that is not there. The
// third zoom gives 3, so callers check for 0 and subtract 1 before indexing. The same number goes
// into the bar's title.
int placeOf(const CowVector<VideoAutoZoom>& zooms, const QUuid& id) {
    const auto found = std::find_if(zooms.begin(), zooms.end(),
                                    [&](const VideoAutoZoom& z) { return z.id == id; });
    return found == zooms.end() ? 0 : int(found - zooms.begin()) + 1;
}

// Ids without a zoom are passed over, so a row left with stale ids counts as untracked.
bool holdsTrackedZoom(const std::vector<QUuid>& row, const CowVector<VideoAutoZoom>& zooms) {
    return std::any_of(row.begin(), row.end(), [&](const QUuid& id) {
        const int number = placeOf(zooms, id);
        return number > 0 && zooms[std::size_t(number - 1)].tracking.has_value();
    });
}

} // namespace

VideoAutoZoomTimelineLane::VideoAutoZoomTimelineLane(EditorViewModel& editor,
                                                     VideoAutoZoomEditing& zoomEditing,
                                                     QWidget* parent)
    : TimelineLaneView(parent), model(editor), zooms(zoomEditing) {
    setObjectName(QStringLiteral("videoAutoZoomTimelineLane"));
    setAccessibleName(QStringLiteral("Дорожки автоматического приближения"));
}

VideoAutoZoomTimelineLane::~VideoAutoZoomTimelineLane() = default;

QString VideoAutoZoomTimelineLane::title(const VideoAutoZoom& zoom, int number) {
    return (zoom.tracking ? QStringLiteral("Слежение %1") : QStringLiteral("Приближение %1"))
        .arg(number);
}

// Three rows of which one is tracked take 3 * 28 + 1 * 8 + 3 = 95 points. `refresh()` advances by
// the same pitches, so a change to one has to be made in both.
double VideoAutoZoomTimelineLane::laneHeight(std::size_t rows, std::size_t trackedRows) {
    return rows > 0 ? double(rows) * rowPitch + double(trackedRows) * reviewPitch + 3 : 0;
}

std::size_t VideoAutoZoomTimelineLane::trackedRowCount(const TimelineLane::Rows& rows,
                                                       const CowVector<VideoAutoZoom>& zooms) {
    return std::size_t(std::count_if(rows.begin(), rows.end(), [&](const std::vector<QUuid>& row) {
        return holdsTrackedZoom(row, zooms);
    }));
}

// The callbacks hold references to `model` and `zooms`, so both must outlive the returned
// registration and the views it makes.
TimelineLane VideoAutoZoomTimelineLane::registration(EditorViewModel& model,
                                                     VideoAutoZoomEditing& zooms) {
    TimelineLane lane;
    lane.kind = kind;
    lane.order = 2; // after the speed and blur lanes, before the texts
    lane.items = [&zooms](const EditorViewModel&) {
        return laneIntervals(zooms.selectionAutoZooms());
    };
    lane.packing = TimelineIntervalLayout::exactRows;
    lane.gesture = VideoAutoZoomEditing::adjustingGesture;
    // The list is checked besides the rows, so the lane takes no height once the selection has no
    // zooms, even if rows are still passed in.
    lane.height = [&zooms](const EditorViewModel&, const TimelineLane::Rows& rows) {
        const CowVector<VideoAutoZoom>& list = zooms.selectionAutoZooms();
        return list.empty() ? 0.0 : laneHeight(rows.size(), trackedRowCount(rows, list));
    };
    lane.makeView = [&model, &zooms](QWidget* parent) -> TimelineLaneView* {
        return new VideoAutoZoomTimelineLane(model, zooms, parent);
    };
    return lane;
}

// The rows are kept because later refreshes and repaints go through them again, looking each id up
// in the current list.
void VideoAutoZoomTimelineLane::setRows(const TimelineLane::Rows& rows) {
    shownRows = rows;
    refresh();
}

EffectTimelineInterval* VideoAutoZoomTimelineLane::bar(const QUuid& id) const {
    return shownLaneBar(bars, id);
}

QWidget* VideoAutoZoomTimelineLane::reviewStrip(std::size_t row) const {
    return row < reviewViews.size() ? reviewViews[row] : nullptr;
}

// Returns the existing bar of a zoom or makes one wired to the commands. Reusing it keeps the
// widget, and so a drag in progress, across refreshes. The callbacks capture the id and not the
// zoom, whose place in the list may change. The returned reference stays valid when more bars are
// added, since `std::map` does not move its elements.
VideoAutoZoomTimelineLane::ZoomBar& VideoAutoZoomTimelineLane::barFor(const QUuid& id) {
    auto found = bars.find(id);
    if (found != bars.end())
        return found->second;
    ZoomBar made;
    made.bar = new EffectTimelineInterval({}, this);
    made.bar->onSelect = [this, id] { zooms.selectAutoZoom(id); };
    made.bar->onChange = [this, id](double start, double end) {
        zooms.setAutoZoomRange(id, start, end);
    };
    // Brackets the range changes of a drag, so that they fall into a single adjustment; a begin
    // without its end would leave the adjustment open.
    made.bar->onEditingChanged = [this](bool started) {
        if (started)
            zooms.beginAutoZoomAdjustment();
        else
            zooms.endAutoZoomAdjustment();
    };
    made.bar->focusTimeline = [this](bool deletion) {
        TimelineInputView::returnFocus(window(), deletion);
    };
    return bars.emplace(id, made).first->second;
}

void VideoAutoZoomTimelineLane::refresh() {
    setEnabled(!model.isBusy());
    const CowVector<VideoAutoZoom>& list = zooms.selectionAutoZooms();
    const std::optional<QUuid> selectedID = zooms.selectedAutoZoomID();
    const double w = width();
    const double duration = model.duration();

    // Has to run before the layout loop, which indexes `rowViews` by the row number. The predicate
    // tells it which ids still have a zoom.
    fitLaneBars(
        *this, shownRows, [&](const QUuid& id) { return placeOf(list, id) > 0; },
        [](qint64 n) { return QStringLiteral("Дорожка приближения %1").arg(n); }, bars, rowViews);
    // Keeps exactly one strip per row, tracked or not, so that strips and rows share an index.
    // Deleting a strip also detaches it from the lane, its parent.
    while (reviewViews.size() > shownRows.size()) {
        delete reviewViews.back();
        reviewViews.pop_back();
    }
    while (reviewViews.size() < shownRows.size()) {
        auto* strip = new QWidget(this);
        strip->setObjectName(QStringLiteral("autozoom.review"));
        strip->setAttribute(Qt::WA_TransparentForMouseEvents);
        reviewViews.push_back(strip);
    }

    // Running top of the next row. With a tracked first row and a plain second one, the first row
    // lies at 0 and its strip at 28, the second row starts at 36, and `y` ends at 64, three less
    // than `laneHeight(2, 1)`.
    double y = 0;
    for (std::size_t k = 0; k < shownRows.size(); ++k) {
        QWidget* row = rowViews[k];
        row->setGeometry(QRectF(0, y, w, rowHeight).toRect());
        const bool tracked = holdsTrackedZoom(shownRows[k], list);
        QWidget* strip = reviewViews[k];
        strip->setGeometry(QRectF(0, y + rowPitch, w, reviewHeight).toRect());
        // The strip is a place holder that gets its geometry even when hidden; `paintEvent` reads
        // the flag set here to decide whether to draw.
        strip->setVisible(tracked);
        y += rowPitch + (tracked ? reviewPitch : 0);

        EffectTimelineInterval* selectedBar = nullptr;
        for (const QUuid& id : shownRows[k]) {
            // An id without a zoom leaves its place empty.
            const int number = placeOf(list, id);
            if (number == 0)
                continue;
            const VideoAutoZoom& zoom = list[std::size_t(number - 1)];
            ZoomBar& made = barFor(id);
            const bool selected = selectedID == id;
            showLaneBar(*made.bar, *row,
                        {.title = title(zoom, number),
                         .icon = QStringLiteral("plus.magnifyingglass"),
                         .start = zoom.start,
                         .end = zoom.end,
                         .duration = duration,
                         .width = w,
                         .selected = selected,
                         .enabled = zoom.enabled,
                         .minimumDuration = model.frameDuration(),
                         .color = EditorTheme::manualAccent(),
                         .height = rowHeight,
                         .labelHeight = rowHeight,
                         .allowsSelectionDeletion = true});
            if (selected)
                selectedBar = made.bar;
        }
        // Done after the loop, because a bar created or raised later in the same row would
        // otherwise cover the selected one.
        if (selectedBar)
            selectedBar->raise();
    }
    // The backgrounds and strips are painted by the lane itself, so moving the child widgets does
    // not by itself redraw them in their new places.
    update();
}

// Paints the row backgrounds on the lane, beneath its child widgets, and then the tracking strips
// at the geometry `refresh()` gave them.
void VideoAutoZoomTimelineLane::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(EditorTheme::withOpacity(EditorTheme::manualAccent(), 0.04));
    for (const QWidget* row : rowViews)
        painter.drawRoundedRect(QRectF(row->geometry()), 5, 5);
    // The lost spans of each tracked zoom on the strip under its row.
    const CowVector<VideoAutoZoom>& list = zooms.selectionAutoZooms();
    // The second bound guards the index should there be fewer strips than rows.
    for (std::size_t k = 0; k < shownRows.size() && k < reviewViews.size(); ++k) {
        // `isHidden()` reports the strip's own flag, regardless of whether its ancestors are on
        // screen.
        if (reviewViews[k]->isHidden())
            continue;
        for (const QUuid& id : shownRows[k]) {
            // Looked up again, since the list may have changed after the last layout; an id that
            // is gone is skipped.
            const int number = placeOf(list, id);
            if (number == 0)
                continue;
            const VideoAutoZoom& zoom = list[std::size_t(number - 1)];
            if (zoom.tracking)
                TrackedZoomReviewLane::paint(painter, reviewViews[k]->geometry().topLeft(), width(),
                                             *zoom.tracking, model.duration(), zoom.start,
                                             zoom.end);
        }
    }
}

// Row positions do not depend on the lane's height, so a change of height alone needs no new
// layout.
void VideoAutoZoomTimelineLane::resizeEvent(QResizeEvent* event) {
    TimelineLaneView::resizeEvent(event);
    if (event->size().width() != event->oldSize().width())
        refresh();
}

// Brings the bars up to date with the model for changes made while the lane was hidden.
void VideoAutoZoomTimelineLane::showEvent(QShowEvent* event) {
    TimelineLaneView::showEvent(event);
    refresh();
}

} // namespace morvane
