#pragma once

#include <QWidget>

#include <functional>

namespace morvane {

// One trim grip of the selected part: an accent capsule with a notch. A drag of at least one
// point trims (its total movement since the press is reported); a press without a drag
// selects; the context menu offers the part's commands.
class TimelineTrimGrip : public QWidget {
    Q_OBJECT
public:
    TimelineTrimGrip(bool start, QWidget* parent = nullptr);

    // The capsule's height: 14 points over the waveform, 33 over thumbnails.
    void setCompact(bool compact);
    bool isStart() const { return start; }
    bool isDragging() const { return dragging; }

    std::function<void()> onClick;
    std::function<void()> onBegin;
    std::function<void(double translation)> onDrag;
    std::function<void()> onEnd;
    std::function<void(QPoint globalPosition)> onMenu;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    bool start;
    bool compact = false;
    bool pressed = false;
    bool dragging = false;
    double pressX = 0;
};

} // namespace morvane
