#include "timeline/views/TimelineRuler.h"

#include "controls/EditorTheme.h"
#include "core/TimecodeFormatter.h"
#include "timeline/views/TimelineGeometry.h"
#include "timeline/views/TimelineLabelGeometry.h"

#include <QFontMetricsF>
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
    update();
}

void TimelineRuler::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const double w = width();
    painter.setPen(Qt::NoPen);
    painter.setBrush(EditorTheme::withOpacity(EditorTheme::secondary(), 0.3));
    for (const auto& tick : shown)
        painter.drawRect(QRectF(TimelineGeometry::tickX(tick.position, w), 18, 1, 5));

    const QFont font = TimelineLabelGeometry::font(9, QFont::Normal, true);
    const QFontMetricsF metrics(font);
    std::vector<double> positions;
    std::vector<double> widths;
    std::vector<QString> texts;
    for (const auto& tick : shown) {
        texts.push_back(TimecodeFormatter::string(tick.output, milliseconds));
        positions.push_back(tick.position);
        widths.push_back(std::ceil(metrics.horizontalAdvance(texts.back())));
    }
    painter.setFont(font);
    painter.setPen(EditorTheme::secondary());
    for (const auto& label : TimelineGeometry::placedLabels(positions, widths, w))
        painter.drawText(QPointF(label.x, metrics.ascent() + 1), texts[label.index]);
}

} // namespace morvane
