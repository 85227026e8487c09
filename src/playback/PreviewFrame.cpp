/*
 * Draws a rounded frame into a pixmap and copies pieces of it to the screen as they are asked for.
 * A resize first narrows the mask to the covered part and then draws anew; a palette or style
 * change only draws anew. Painting and outside callers share one getter, which redraws when the
 * size or pixel ratio no longer fits.
 */
#include "playback/PreviewFrame.h"

#include "controls/EditorTheme.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

namespace morvane {
namespace {

// The band along the edges the border's antialiased line may touch.
constexpr int edgeBand = 2;

} // namespace

PreviewFrame::PreviewFrame(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void PreviewFrame::drawFrame() {
    const double ratio = devicePixelRatioF();
    drawn = QPixmap((QSizeF(size()) * ratio).toSize());
    drawn.setDevicePixelRatio(ratio);
    drawn.fill(Qt::transparent);
    // A widget with no area gives a null pixmap, which a painter cannot open on; the signal still
    // goes out, because the former drawing is gone.
    if (drawn.isNull()) {
        emit redrawn();
        return;
    }
    QPainter painter(&drawn);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a point inward, the one-point line centred on this path stays whole inside the widget
    // instead of losing its outer half.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath rounded;
    rounded.addRoundedRect(bounds, cornerRadius, cornerRadius);
    QPainterPath outside;
    outside.addRect(rect());
    painter.fillPath(outside.subtracted(rounded), EditorTheme::background());
    QPen pen(EditorTheme::line(), 1);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.drawPath(rounded);
    painter.end();
    emit redrawn();
}

const QRegion& PreviewFrame::covered() const {
    if (coveredSize == size())
        return coveredRegion;
    // What the frame draws lies in the corners' squares and the band along the edges.
    QRegion region(rect());
    const QRect inner = rect().adjusted(edgeBand, edgeBand, -edgeBand, -edgeBand);
    // Up to 4 points wide or high there is no inside, and the whole widget counts as covered.
    if (inner.isValid()) {
        const int corner = cornerRadius + edgeBand;
        // With a corner of 14, a 200×100 widget loses 172×96 and then 196×72 here, which leaves
        // 14×14 squares in the corners and 2 along the edges.
        region -= QRegion(inner.adjusted(corner - edgeBand, 0, edgeBand - corner, 0));
        region -= QRegion(inner.adjusted(0, corner - edgeBand, 0, edgeBand - corner));
    }
    coveredRegion = region;
    coveredSize = size();
    return coveredRegion;
}

const QPixmap& PreviewFrame::drawing() {
    // Compared in whole points, since at ratio 1.5 a width of 101 becomes 152 pixels, or 101.33
    // points.
    if (drawn.isNull() || drawn.deviceIndependentSize().toSize() != size() ||
        drawn.devicePixelRatio() != devicePixelRatioF())
        drawFrame();
    return drawn;
}

void PreviewFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    setMask(covered());
    drawFrame();
}

void PreviewFrame::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        drawFrame();
}

void PreviewFrame::paintEvent(QPaintEvent* event) {
    drawing();
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Only the pieces asked for: the band along an edge the picture beneath touches.
    const double ratio = drawn.devicePixelRatio();
    for (const QRect& area : event->region())
        painter.drawPixmap(area, drawn,
                           QRectF(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio));
}

} // namespace morvane
