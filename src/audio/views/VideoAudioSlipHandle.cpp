/*
 * Paints a small rounded grip with a double arrow in a settable colour. The paint event and
 * outside callers share `draw`, so the handle looks the same whether it paints itself or is
 * painted into another widget's picture.
 */
#include "audio/views/VideoAudioSlipHandle.h"

#include "controls/EditorTheme.h"
#include "controls/OwnerDrawing.h"
#include "controls/SymbolIcons.h"

#include <QPainter>
#include <QPainterPath>

namespace morvane {

VideoAudioSlipHandle::VideoAudioSlipHandle(QWidget* parent) : DragHandle(2, parent) {
    setObjectName(QStringLiteral("videoAudio.slip"));
    setFixedSize(side, side);
    setToolTip(
        QStringLiteral("Сдвинуть содержимое аудиофайла, сохранив положение и длину участка."));
    setAccessibleName(QStringLiteral("Сдвинуть содержимое аудио"));
}

void VideoAudioSlipHandle::setColor(const QColor& color) {
    // An unchanged colour costs no repaint.
    if (color == tint)
        return;
    tint = color;
    OwnerDrawing::update(*this, rect());
}

void VideoAudioSlipHandle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    draw(painter, QPoint());
}

void VideoAudioSlipHandle::draw(QPainter& painter, QPoint origin) const {
    // The painter may belong to the caller, so its transform and hints are put back afterwards.
    painter.save();
    painter.translate(origin);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 4, 4);
    painter.fillPath(shape, EditorTheme::withOpacity(EditorTheme::raised(), 0.85));
    // A 9 pixel symbol at 5.5 has its centre at 10, the middle of the 20 pixel side.
    SymbolIcons::paint(painter, QRectF(5.5, 5.5, 9, 9), QStringLiteral("arrow.left.and.right"),
                       tint);
    painter.restore();
}

} // namespace morvane
