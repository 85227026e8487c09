#pragma once

#include <QPointF>
#include <QWidget>

#include <functional>
#include <optional>

namespace morvane {

// A grip that the user drags sideways; subclasses draw it. A press takes the mouse (what lies
// under the grip does not move); from `threshold` points away every move reports the horizontal
// translation since the press, and the release (or the grip being hidden or disabled) ends the
// drag once. To assistive tools it is an adjustable slider: its value is the text set with
// setValueText, and increment and decrement are single steps.
class DragHandle : public QWidget {
    Q_OBJECT
public:
    explicit DragHandle(double threshold, QWidget* parent = nullptr);

    void setValueText(const QString& text);
    const QString& valueText() const { return value; }

    // An assistive step: true for increment.
    void accessibilityAdjust(bool increment);

    std::function<void(double translation)> onDrag;
    std::function<void()> onDragEnded;
    std::function<void(bool increment)> onAdjust;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void endDrag();

    double threshold;
    QString value;
    std::optional<QPointF> pressPoint;
    bool dragging = false;
};

} // namespace morvane
