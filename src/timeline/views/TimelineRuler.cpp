#include "timeline/views/TimelineRuler.h"

#include "controls/EditorTheme.h"
#include "timeline/views/TimelineGeometry.h"
#include "timeline/views/TimelineLabelGeometry.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace morvane {

TimelineRuler::TimelineRuler(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QStringLiteral("Шкала времени"));
}

void TimelineRuler::setTicks(std::vector<TimelineRulerTick> ticks, bool includeMilliseconds) {
    if (ticks == shown && includeMilliseconds == milliseconds)
        return;
    shown = std::move(ticks);
    milliseconds = includeMilliseconds;
    labels.reset();
    update();
}

void TimelineRuler::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    labels.reset();
}

void TimelineRuler::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const double w = width();
    const QRectF dirty = event->rect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(EditorTheme::withOpacity(EditorTheme::secondary(), 0.3));
    for (const auto& tick : shown) {
        const double x = TimelineGeometry::tickX(tick.position, w);
        if (x + 1 >= dirty.left() && x <= dirty.right() + 1)
            painter.drawRect(QRectF(x, 18, 1, 5));
    }

    const QFont font = TimelineLabelGeometry::font(9, QFont::Normal, true);
    const QFontMetricsF metrics(font);
    if (!labels) {
        std::vector<double> positions;
        std::vector<double> widths;
        std::vector<QString> texts;
        for (const auto& tick : shown) {
            texts.push_back(tick.label(milliseconds).result);
            positions.push_back(tick.position);
            widths.push_back(std::ceil(metrics.horizontalAdvance(texts.back())));
        }
        labels.emplace();
        for (const auto& label : TimelineGeometry::placedLabels(positions, widths, w))
            labels->push_back({texts[label.index], label.x, widths[label.index]});
    }
    painter.setFont(font);
    painter.setPen(EditorTheme::secondary());
    for (const Label& label : *labels)
        if (label.x + label.width + 1 >= dirty.left() && label.x - 1 <= dirty.right())
            painter.drawText(QPointF(label.x, metrics.ascent() + 1), label.text);
}

} // namespace morvane
