/*
 * Paints a draggable handle as a filled rounded rectangle with a grip symbol in the middle,
 * leaving the drag itself to the base class.
 */
#include "audioextract/views/AudioExtractionRangeHandle.h"

#include "controls/EditorTheme.h"
#include "controls/SymbolIcons.h"

#include <QPainter>
#include <QPainterPath>

namespace morvane {

AudioExtractionRangeHandle::AudioExtractionRangeHandle(const QColor& color, QWidget* parent)
    : DragHandle(1, parent), tint(color) {
    setFixedSize(width, height);
}

void AudioExtractionRangeHandle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 5, 5);
    painter.fillPath(shape, tint);
    // The grip: three lines turned upright.
    painter.translate(width / 2.0, height / 2.0);
    // The origin already lies at the handle's centre, so the turn keeps the grip in place: its
    // 11-point square is centred on the origin.
    painter.rotate(90);
    SymbolIcons::paint(painter, QRectF(-5.5, -5.5, 11, 11), QStringLiteral("line.3.horizontal"),
                       EditorTheme::background());
}

} // namespace morvane
