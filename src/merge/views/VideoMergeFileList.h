#pragma once

#include <QList>
#include <QUrl>
#include <QWidget>

#include <functional>

class QScrollArea;
class QStackedLayout;
class QTimer;
class QVBoxLayout;

namespace morvane {

// The join window's list area: 210 pixels high on the window background inside a rounded frame
// with a dashed border, showing either the placeholder or the rows in a vertical scroll area. It
// takes drags that carry URLs: the border turns to the accent colour while one hovers, and a drop
// hands the URLs, in drop order, to `onDrop`, which accepts or refuses it.
//
// A drag held near the top or the bottom edge of the rows' view (a row's own drag among them)
// scrolls the rows that way, faster the nearer the edge, until it moves away, leaves the list or
// drops; so a row can be carried past the rows in view in one drag. A drop goes to the row under
// the pointer as the rows lie then, also when they scrolled since the pointer last moved.
class VideoMergeFileList : public QWidget {
    Q_OBJECT
public:
    static constexpr int height = 210;

    VideoMergeFileList(std::function<bool()> accepting,
                       std::function<bool(const QList<QUrl>&)> onDrop, QWidget* parent = nullptr);

    // Shows the placeholder (no rows) or the rows.
    void showRows(bool rows);
    QWidget& placeholder() { return *empty; }
    QScrollArea& scroller() { return *scroll; }
    // The column the rows go into, with their spacing and padding.
    QVBoxLayout& rowColumn() { return *column; }
    // A drag with URLs hovers over the list.
    bool isTargeted() const { return targeted; }
    // A drag held near an edge scrolls the rows now.
    bool isAutoScrolling() const;

    // How far from the view's edge a drag scrolls the rows, and the most it scrolls them per
    // step, in pixels.
    static constexpr int autoScrollMargin = 32;
    static constexpr int autoScrollStep = 14;

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // Follows the drags over the rows and sends their drops to the row under the pointer.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setTargeted(bool value);
    // A drag is at `global` over the list or a row: scrolls while it is near an edge.
    void followDrag(const QPoint& global);
    // A drag left the list or a row: stops scrolling unless it went on over another of them.
    void dragLeft();
    void stopAutoScroll();
    void scrollStep();
    // The row (a direct child of the rows' column) at `global`; null over a gap.
    QWidget* rowAt(const QPoint& global) const;

    std::function<bool()> accepting;
    std::function<bool(const QList<QUrl>&)> onDrop;
    QStackedLayout* pages;
    QWidget* empty;
    QScrollArea* scroll;
    QWidget* inside;
    QVBoxLayout* column;
    bool targeted = false;
    QTimer* autoScroll;
    // Pixels per step, up when negative.
    int autoScrollDelta = 0;
    // Counts the drag moves followed, so that a leave followed by a move elsewhere in the list
    // keeps scrolling.
    quint64 dragMoves = 0;
};

} // namespace morvane
