/*
 * Puts effect bars into their rows and paints the row backgrounds.
 */
#include "timeline/views/TimelineLaneBars.h"

#include <QPainter>

namespace morvane {

void showLaneBar(EffectTimelineInterval& bar, QWidget& row,
                 const EffectTimelineInterval::Parameters& parameters) {
    if (bar.parentWidget() != &row) {
        // A new parent hides the widget in Qt, so the final show() is needed even for a visible
        // bar.
        bar.setParent(&row);
        bar.move(0, 0);
    }
    bar.setParameters(parameters);
    bar.maskToStrip();
    bar.raise();
    bar.show();
}

void paintLaneRows(QWidget& lane, const std::vector<QWidget*>& rows, const QColor& color) {
    QPainter painter(&lane);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // geometry() is relative to the parent, so rows must be direct children of the lane.
    for (const QWidget* row : rows)
        painter.drawRoundedRect(QRectF(row->geometry()), 5, 5);
}

} // namespace morvane
