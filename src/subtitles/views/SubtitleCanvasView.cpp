/*
 * Keeps one drawn subtitle picture and paints it stretched over the widget. The update method
 * redraws that picture when the frame differs from the last one, choosing word blocks or plain
 * text, and paintEvent only scales the result.
 */
#include "subtitles/views/SubtitleCanvasView.h"

#include "subtitles/SubtitleRenderer.h"
#include "subtitles/render/SubtitleTypographyRenderer.h"

#include <QPainter>

namespace morvane {

SubtitleCanvasView::SubtitleCanvasView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void SubtitleCanvasView::update(const SubtitleRenderFrame& frame) {
    if (renderedFrame == frame)
        return;
    // Stored before drawing, so a frame that fails is not tried again while it stays the same.
    renderedFrame = frame;
    picture = QImage();
    // Typography without blocks shows nothing; it does not fall back to the plain text.
    if (frame.typography) {
        if (!frame.typography->overlays.empty()) {
            picture = SubtitleTypographyRenderer::typographyBitmap(*frame.typography, frame.width,
                                                                   frame.height, maximumDimension)
                          .value_or(QImage());
            ++draws;
        }
    } else if (!frame.content.text.isEmpty()) {
        try {
            picture = SubtitleRenderer::bitmap(frame.content.text, frame.style, frame.width,
                                               frame.height, frame.content.highlightedRange,
                                               frame.content.animationElapsed,
                                               frame.content.animationRemaining, maximumDimension);
            ++draws;
        } catch (const std::exception&) {
            picture = QImage();
        }
    }
    // Requested for an empty picture too, so that the previous lines disappear.
    QWidget::update();
}

void SubtitleCanvasView::paintEvent(QPaintEvent*) {
    if (picture.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(rect()), picture);
}

} // namespace morvane
