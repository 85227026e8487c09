#pragma once

#include <QColor>
#include <QPointF>
#include <QWidget>

#include <functional>
#include <optional>

namespace morvane {

// The 20 × 20 grip that slips a clip's sound under its fixed window. A press takes the mouse
// (the bar under it does not move); from 2 points away every move reports the horizontal
// translation since the press in window coordinates, and the release (or the grip being
// hidden or disabled) ends the drag. Assistive increment and decrement are single steps. The value
// read to assistive tools is the text set with setValueText.
class VideoAudioSlipHandle : public QWidget {
    Q_OBJECT
public:
    static constexpr int side = 20;

    explicit VideoAudioSlipHandle(QWidget* parent = nullptr);

    void setColor(const QColor& color);
    void setValueText(const QString& text);
    const QString& valueText() const { return value; }

    // An assistive step: true for increment.
    void accessibilityAdjust(bool increment);

    std::function<void(double translation)> onDrag;
    std::function<void()> onDragEnded;
    std::function<void(bool increment)> onAdjust;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void endDrag();

    QColor tint;
    QString value;
    std::optional<QPointF> pressPoint;
    bool dragging = false;
};

} // namespace morvane
