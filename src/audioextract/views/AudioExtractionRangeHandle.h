#pragma once

#include <QColor>
#include <QPointF>
#include <QWidget>

#include <functional>
#include <optional>

namespace morvane {

// One handle of the extraction range strip: 16 × 56 points in its colour with a grip symbol.
// From a move of 1 point on, every move reports the horizontal translation since the press in
// window coordinates; the release (or the handle being hidden or disabled) ends the drag. To
// assistive tools it is an adjustable slider whose value is the text set with setValueText.
class AudioExtractionRangeHandle : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 16;
    static constexpr int height = 56;

    AudioExtractionRangeHandle(const QColor& color, QWidget* parent = nullptr);

    void setValueText(const QString& text) { value = text; }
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
