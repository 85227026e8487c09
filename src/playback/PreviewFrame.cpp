#include "playback/PreviewFrame.h"

#include "controls/EditorTheme.h"

#include <QPainter>
#include <QPainterPath>

namespace morvane {

PreviewFrame::PreviewFrame(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void PreviewFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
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
}

} // namespace morvane
