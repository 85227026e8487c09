/*
 * Turns a list of ticks into a kept pixmap and answers repaints by copying pieces of it. New ticks
 * or a new size just drop the pixmap; the next paint event rebuilds it in draw, and findInk then
 * reads the finished pixels to learn which columns are worth copying. The ink region therefore
 * belongs to the current pixmap and is replaced together with it.
 */
#include "timeline/views/TimelineRuler.h"

#include "controls/EditorTheme.h"
#include "timeline/views/TimelineGeometry.h"
#include "timeline/views/TimelineLabelGeometry.h"

#include <QFontMetricsF>
#include <QImage>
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
    drawn = QPixmap();
    update();
}

void TimelineRuler::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    drawn = QPixmap();
}

void TimelineRuler::paintEvent(QPaintEvent* event) {
    const double ratio = devicePixelRatioF();
    // A changed pixel ratio, as after a move to another screen, also forces a rebuild.
    if (drawn.isNull() || drawn.devicePixelRatio() != ratio) {
        drawn = QPixmap((QSizeF(size()) * ratio).toSize());
        drawn.setDevicePixelRatio(ratio);
        drawn.fill(Qt::transparent);
        {
            // The inner scope ends this painter before findInk reads the pixmap.
            QPainter painter(&drawn);
            draw(painter);
        }
        findInk(ratio);
    }
    if (!event->region().intersects(inked))
        return;
    QPainter painter(this);
    for (const QRect& area : event->region())
        painter.drawPixmap(area, drawn,
                           QRectF(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio));
}

void TimelineRuler::findInk(double ratio) {
    inked = QRegion();
    // One known 32-bit format lets the scan lines be read as QRgb.
    const QImage pixels = drawn.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const auto hasInk = [&pixels](int column) {
        for (int row = 0; row < pixels.height(); ++row)
            if (qAlpha(reinterpret_cast<const QRgb*>(pixels.constScanLine(row))[column]) != 0)
                return true;
        return false;
    };
    // Whole points around each run of device columns with ink.
    for (int column = 0; column < pixels.width();) {
        if (!hasInk(column)) {
            ++column;
            continue;
        }
        const int start = column;
        while (column < pixels.width() && hasInk(column))
            ++column;
        // Rounded outwards so no edge pixel is lost: at ratio 1.5, device columns 4 to 6 give left
        // 2 (2.67 down) and right 5 (4.67 up).
        const int left = int(std::floor(start / ratio));
        const int right = int(std::ceil(column / ratio));
        inked += QRect(left, 0, right - left, height());
    }
}

void TimelineRuler::draw(QPainter& painter) {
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
    // The three lists stay parallel, so the index of a placed label leads back to its text even
    // when other labels were left out.
    for (const auto& tick : shown) {
        texts.push_back(tick.label(milliseconds).result);
        positions.push_back(tick.position);
        widths.push_back(std::ceil(metrics.horizontalAdvance(texts.back())));
    }
    painter.setFont(font);
    painter.setPen(EditorTheme::secondary());
    for (const auto& label : TimelineGeometry::placedLabels(positions, widths, w))
        painter.drawText(QPointF(label.x, metrics.ascent() + 1), texts[label.index]);
}

} // namespace morvane
