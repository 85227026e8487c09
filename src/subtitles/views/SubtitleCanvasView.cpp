#include "subtitles/views/SubtitleCanvasView.h"

#include "subtitles/SubtitleRenderer.h"

#include <QPainter>

namespace morvane {

SubtitleCanvasView::SubtitleCanvasView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void SubtitleCanvasView::update(const SubtitleRenderFrame& frame) {
    if (renderedFrame == frame)
        return;
    renderedFrame = frame;
    picture = QImage();
    // Styled word blocks are drawn by the text-overlay renderer, which this build lacks: such a
    // frame shows no picture.
    if (!frame.typography && !frame.content.text.isEmpty()) {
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
