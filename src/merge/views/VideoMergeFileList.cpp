/*
 * Draws a framed drop area that shows a placeholder or a scrolling column of rows, and steers the
 * drags over it. Drag positions come from the list's own drag events and from an event filter on
 * the rows; both end in followDrag, which sets the speed of one shared timer. The timer scrolls
 * until a drop, a lasting leave, the end of the range or a move out of the edge bands stops it.
 * Dropped URLs go to a callback, while a row's drop may be passed on to the row now under the
 * pointer.
 */
#include "merge/views/VideoMergeFileList.h"

#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"
#include "controls/SymbolIcons.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace morvane {

namespace {

constexpr double cornerRadius = 12;
// One step of the scrolling while a drag is held near an edge, in milliseconds.
constexpr int autoScrollInterval = 20;

QLabel* line(const QString& text, double size, QFont::Weight weight, const QColor& color,
             QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(ExportViewStyle::font(size, weight));
    label->setStyleSheet(ExportViewStyle::textColor(color));
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

} // namespace

VideoMergeFileList::VideoMergeFileList(std::function<bool()> accepts,
                                       std::function<bool(const QList<QUrl>&)> drop,
                                       QWidget* parent)
    : QWidget(parent), accepting(std::move(accepts)), onDrop(std::move(drop)) {
    setObjectName(QStringLiteral("videoMerge.list"));
    setFixedHeight(height);
    setAcceptDrops(true);
    pages = new QStackedLayout(this);
    // Inside the one-pixel border.
    pages->setContentsMargins(1, 1, 1, 1);

    empty = new QWidget(this);
    empty->setObjectName(QStringLiteral("videoMerge.placeholder"));
    auto* centre = new QVBoxLayout(empty);
    centre->setSpacing(8);
    centre->addStretch(1);
    auto* symbol = new QLabel(empty);
    symbol->setPixmap(SymbolIcons::pixmap(QStringLiteral("film.stack"), QSizeF(38, 38),
                                          EditorTheme::accent(), 2));
    symbol->setAlignment(Qt::AlignHCenter);
    centre->addWidget(symbol);
    centre->addWidget(line(QStringLiteral("Перетащите сюда два видео или больше"), 13,
                           QFont::Medium, EditorTheme::primary(), empty));
    centre->addWidget(line(QStringLiteral("MP4, MOV, MKV и другие форматы FFmpeg"), 10,
                           QFont::Normal, EditorTheme::secondary(), empty));
    centre->addStretch(1);
    // Added first, so it is page 0 and the scroll area page 1; showRows picks them by these
    // numbers.
    pages->addWidget(empty);

    scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    // Made without a parent: setWidget below hands it to the scroll area, which owns it from then
    // on.
    inside = new QWidget;
    inside->setAutoFillBackground(false);
    // Each row added to the column is followed for drags.
    inside->installEventFilter(this);
    column = new QVBoxLayout(inside);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);
    // The stretch has to stay the last item: it keeps a few rows at the top, and VideoMergeView
    // counts on it when it compares and inserts rows.
    column->addStretch(1);
    scroll->setWidget(inside);
    pages->addWidget(scroll);

    autoScroll = new QTimer(this);
    autoScroll->setInterval(autoScrollInterval);
    connect(autoScroll, &QTimer::timeout, this, [this] { scrollStep(); });
}

bool VideoMergeFileList::isAutoScrolling() const {
    return autoScroll->isActive();
}

void VideoMergeFileList::showRows(bool rows) {
    pages->setCurrentIndex(rows ? 1 : 0);
}

void VideoMergeFileList::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The border lies inside the edge.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(frame, cornerRadius, cornerRadius);
    painter.fillPath(shape, EditorTheme::background());
    QPen border(targeted ? EditorTheme::accent() : EditorTheme::line(), 1);
    border.setDashPattern({5, 4});
    painter.setPen(border);
    painter.drawPath(shape);
}

void VideoMergeFileList::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls() && accepting()) {
        event->acceptProposedAction();
        setTargeted(true);
    } else if (!event->mimeData()->hasUrls()) {
        // A row's drag over a gap between rows: taken in so that its moves arrive and scroll the
        // rows near an edge; each move refuses the drop.
        event->accept();
    } else {
        event->ignore();
    }
}

void VideoMergeFileList::dragMoveEvent(QDragMoveEvent* event) {
    // Followed before the drop is accepted or refused, since a row's drag over a gap is refused
    // here and must still scroll.
    followDrag(mapToGlobal(event->position().toPoint()));
    if (event->mimeData()->hasUrls() && accepting())
        event->acceptProposedAction();
    else
        event->ignore();
}

void VideoMergeFileList::dragLeaveEvent(QDragLeaveEvent* event) {
    // The border changes back at once, but the scrolling is stopped with a delay, because this
    // leave may only mean that the drag went on to a row.
    dragLeft();
    setTargeted(false);
    QWidget::dragLeaveEvent(event);
}

void VideoMergeFileList::dropEvent(QDropEvent* event) {
    // A drop ends the drag with no leave event, so the timer and the accent border are both reset
    // here.
    stopAutoScroll();
    setTargeted(false);
    const QMimeData* data = event->mimeData();
    if (data->hasUrls() && onDrop(data->urls()))
        event->acceptProposedAction();
    else
        event->ignore();
}

bool VideoMergeFileList::eventFilter(QObject* watched, QEvent* event) {
    if (watched == inside) {
        // A child may still be under construction when ChildAdded arrives, so it is asked only for
        // what QObject itself knows.
        if (event->type() == QEvent::ChildAdded)
            if (QObject* child = static_cast<QChildEvent*>(event)->child(); child->isWidgetType())
                child->installEventFilter(this);
        return false;
    }
    auto* row = qobject_cast<QWidget*>(watched);
    // A filter stays installed on a widget that was moved to another parent, so the parent is
    // checked on each event.
    if (!row || row->parentWidget() != inside)
        return false;
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
        // Enter and move events both derive from QDropEvent, so one cast reads the position of
        // either. Returning false leaves the event to the row, which decides whether it takes the
        // drag.
        followDrag(row->mapToGlobal(static_cast<QDropEvent*>(event)->position().toPoint()));
        return false;
    case QEvent::DragLeave:
        dragLeft();
        return false;
    case QEvent::Drop: {
        stopAutoScroll();
        auto* drop = static_cast<QDropEvent*>(event);
        const QPoint global = row->mapToGlobal(drop->position().toPoint());
        // Where no row is shown, the drop stays with its row.
        const QWidget* view = scroll->viewport();
        if (!view->rect().contains(view->mapFromGlobal(global)))
            return false;
        QWidget* under = rowAt(global);
        if (under == row)
            return false;
        // The rows scrolled under a pointer that stood still: the drop belongs to the row there
        // now, or to none over a gap. Qt hands a drop only to the widget that took the drag's
        // entry, so the row there takes an entry first.
        drop->ignore();
        // The original event is ignored by now, and true keeps it from its own row, so a drop over
        // a gap changes nothing.
        if (!under)
            return true;
        const QPoint local = under->mapFromGlobal(global);
        QDragEnterEvent enter(local, drop->possibleActions(), drop->mimeData(), drop->buttons(),
                              drop->modifiers());
        QCoreApplication::sendEvent(under, &enter);
        if (!enter.isAccepted())
            return true;
        QDropEvent moved(QPointF(local), drop->possibleActions(), drop->mimeData(), drop->buttons(),
                         drop->modifiers());
        QCoreApplication::sendEvent(under, &moved);
        // The drag's source learns the outcome from the original event, so the answer of the row
        // below is copied back to it.
        drop->setDropAction(moved.dropAction());
        drop->setAccepted(moved.isAccepted());
        return true;
    }
    default:
        return false;
    }
}

void VideoMergeFileList::followDrag(const QPoint& global) {
    // Counted before anything else, so that a stop still waiting from dragLeft sees that the drag
    // went on.
    ++dragMoves;
    const QWidget* view = scroll->viewport();
    const int y = view->mapFromGlobal(global).y();
    // The depth into the edge band, 1 at its inner border.
    int depth = 0;
    if (y < autoScrollMargin)
        depth = -(autoScrollMargin - y);
    else if (y >= view->height() - autoScrollMargin)
        depth = y - (view->height() - autoScrollMargin) + 1;
    // A pointer beyond the view counts as one at its very edge: y = -5 gives -37, clamped to -32.
    depth = std::clamp(depth, -autoScrollMargin, autoScrollMargin);
    // The division rounds toward zero, so one pixel is added in the direction of travel; without
    // it the inner part of the band would not scroll. At y = 10 the depth is -22, and -22 * 14 /
    // 32 = -9 becomes -10; at a depth of 1 the division gives 0 and the step is 1.
    autoScrollDelta = depth * autoScrollStep / autoScrollMargin + (depth < 0   ? -1
                                                                   : depth > 0 ? 1
                                                                               : 0);
    // The placeholder page has nothing to scroll. A timer already running is not started again, as
    // each start would put off its next step.
    if (autoScrollDelta == 0 || pages->currentWidget() != scroll)
        stopAutoScroll();
    else if (!autoScroll->isActive())
        autoScroll->start();
}

// Puts the stop off by one turn of the event loop and drops it if another move was counted
// meanwhile: left at count 7, a count of 8 keeps the timer running.
void VideoMergeFileList::dragLeft() {
    // Moving from one row to another (or to a gap) leaves one before the next move arrives.
    QTimer::singleShot(0, this, [this, seen = dragMoves] {
        if (dragMoves == seen)
            stopAutoScroll();
    });
}

void VideoMergeFileList::stopAutoScroll() {
    autoScroll->stop();
    autoScrollDelta = 0;
}

void VideoMergeFileList::scrollStep() {
    QScrollBar* bar = scroll->verticalScrollBar();
    const int before = bar->value();
    bar->setValue(before + autoScrollDelta);
    // The bar clamps to its range, so an unchanged value means the end is reached. A later move
    // within the band starts the timer again.
    if (bar->value() == before)
        stopAutoScroll();
}

QWidget* VideoMergeFileList::rowAt(const QPoint& global) const {
    // childAt gives the innermost widget, such as a label inside a row, so the loop climbs to the
    // ancestor that lies directly in `inside`.
    QWidget* child = inside->childAt(inside->mapFromGlobal(global));
    while (child && child->parentWidget() != inside)
        child = child->parentWidget();
    return child;
}

void VideoMergeFileList::setTargeted(bool value) {
    if (targeted == value)
        return;
    targeted = value;
    update();
}

} // namespace morvane
