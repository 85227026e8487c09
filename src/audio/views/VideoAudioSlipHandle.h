#pragma once

#include "controls/DragHandle.h"

#include <QColor>
#include <QPoint>

class QPainter;

namespace morvane {

// The 20 × 20 grip that slips a clip's sound under its fixed window; a drag counts from 2 points
// away. The value read to assistive tools is the text set with setValueText.
class VideoAudioSlipHandle : public DragHandle {
    Q_OBJECT
public:
    static constexpr int side = 20;

    explicit VideoAudioSlipHandle(QWidget* parent = nullptr);

    void setColor(const QColor& color);
    // Draws the handle as its paint event would, with its top left at `origin` of the painter.
    void draw(QPainter& painter, QPoint origin) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor tint;
};

} // namespace morvane
