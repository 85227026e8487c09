#pragma once

#include <QWidget>

namespace morvane {

// The playback cursor over the whole scroll content: a white line from the main strip (or the
// manual lane above it) down, with a small head on the strip's top. Transparent to the pointer;
// a move repaints only the old and the new cursor.
class TimelineCursorOverlay : public QWidget {
    Q_OBJECT
public:
    explicit TimelineCursorOverlay(QWidget* parent = nullptr);

    // x of the playhead in content points; `trackTop` the strip's top, `lineTop` the line's.
    void setCursor(double x, double trackTop, double lineTop);
    double cursorX() const { return x; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect cursorRect() const;

    double x = 0;
    double trackTop = 30;
    double lineTop = 30;
};

} // namespace morvane
