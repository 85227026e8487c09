#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>

namespace morvane {

// The IN or OUT handle of the main strip, 30 points wide and as high as the strip: a tag with
// its label over a 4-point bar. Its hit area is the tag's band plus an 8-point stem; an open
// hand shows over it and a closed hand while it is dragged. A drag reports its total
// horizontal movement since the press, so the point follows the pointer without adding up
// rounding.
class BoundaryHandle : public QWidget {
    Q_OBJECT
public:
    BoundaryHandle(QString label, QColor color, QWidget* parent = nullptr);

    static constexpr int handleWidth = 30;

    std::function<void()> onBegin;
    std::function<void(double translation)> onDrag;
    std::function<void()> onEnd;
    bool isDragging() const { return dragging; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString label;
    QColor color;
    bool dragging = false;
    double pressX = 0;
};

} // namespace morvane
