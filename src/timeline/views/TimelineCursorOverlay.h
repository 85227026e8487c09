#pragma once

#include <QWidget>

namespace morvane {

// The playback cursor over the whole scroll content: a white line from the main strip (or the
// manual lane above it) down, with a small head on the strip's top. Transparent to the pointer.
// It is drawn on whole device pixels: a move repaints only the old and the new cursor, and one
// too small to reach the next pixel repaints nothing.
class TimelineCursorOverlay : public QWidget {
    Q_OBJECT
public:
    explicit TimelineCursorOverlay(QWidget* parent = nullptr);

    // x of the playhead in content points; `trackTop` the strip's top, `lineTop` the line's.
    void setCursor(double x, double trackTop, double lineTop);
    double cursorX() const { return x; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    double shownX(double cursor) const;
    QRect cursorRect() const;

    double x = 0;
    double drawnX = 0;
    double trackTop = 30;
    double lineTop = 30;
    // The device pixels per point the cursor is drawn on, kept because asking the widget costs
    // more than the rest of a move.
    double ratio = 1;
};

} // namespace morvane
