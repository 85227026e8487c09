/*
 * Draws the outlines of two stacked blocks over the preview and turns a mouse drag into changes of
 * the stacked layout. A press picks the block, moves past a small threshold open an adjustment and
 * send new layouts to the editor, and the release closes it. Two optionals hold the state:
 * pressedTop is set from press to release, origin only once a drag has really begun. Drawing and
 * hit testing use the same blockRect, so what is outlined is what can be grabbed.
 */
#include "reframe/views/StackedCropOverlay.h"

#include "controls/EditorTheme.h"
#include "editor/EditorViewModel.h"
#include "playback/editing/PlaybackEditing.h"
#include "reframe/FittedImageRect.h"
#include "reframe/editing/StackedLayoutDrag.h"
#include "reframe/editing/VerticalReframeEditing.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace morvane {

namespace {

constexpr double canvasAspect = 0.5625;
constexpr double minimumDragDistance = 2;

} // namespace

StackedCropOverlay::StackedCropOverlay(EditorViewModel& model,
                                       const ReframeComponents& reframeComponents, QWidget* parent)
    : QWidget(parent), model(model), reframe(reframeComponents), topBlock(new QWidget(this)),
      bottomBlock(new QWidget(this)) {
    setObjectName(QStringLiteral("stackedCropOverlay"));
    setAttribute(Qt::WA_TranslucentBackground);
    topBlock->setAccessibleName(QStringLiteral("Переместить верхний блок"));
    bottomBlock->setAccessibleName(QStringLiteral("Переместить нижний блок"));
    // These children carry the accessible names and geometry of the blocks; the mouse passes
    // through them to the overlay, which handles the dragging itself.
    for (QWidget* block : {topBlock, bottomBlock})
        block->setAttribute(Qt::WA_TransparentForMouseEvents);
    model.subscribe({Topic::selection, Topic::transport}, this, [this] { update(); });
}

bool StackedCropOverlay::isFullScreen() const {
    return model.playback().isFullScreenPlayback;
}

QRectF StackedCropOverlay::canvasRect() const {
    return fittedImageRect(QSizeF(size()), canvasAspect);
}

// Splits the canvas at its vertical middle: a canvas of 450 × 800 gives two blocks of 450 × 400
// that share the seam.
QRectF StackedCropOverlay::blockRect(bool isTop) const {
    const QRectF canvas = canvasRect();
    return {canvas.left(), isTop ? canvas.top() : canvas.center().y(), canvas.width(),
            canvas.height() / 2};
}

void StackedCropOverlay::placeBlocks() {
    topBlock->setGeometry(blockRect(true).toRect());
    bottomBlock->setGeometry(blockRect(false).toRect());
}

void StackedCropOverlay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeBlocks();
}

void StackedCropOverlay::paintEvent(QPaintEvent*) {
    if (isFullScreen())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    font.setPixelSize(10);
    font.setWeight(QFont::Medium);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    for (const bool isTop : {true, false}) {
        const QRectF block = blockRect(isTop);
        painter.setPen(QPen(EditorTheme::accent(), 1));
        painter.setBrush(Qt::NoBrush);
        // The inset of half a pixel puts the one-pixel line on pixel centres and inside the block;
        // on the bare edge, antialiasing would smear it over two pixels.
        painter.drawRect(block.adjusted(0.5, 0.5, -0.5, -0.5));

        const QString tag = isTop ? QStringLiteral("Верх") : QStringLiteral("Низ");
        // Leaves 7 points on either side of the text and 4 above and below it; the radius of half
        // the height makes the ends round.
        const QRectF capsule(block.left() + 8, block.top() + 8, metrics.horizontalAdvance(tag) + 14,
                             metrics.height() + 8);
        QPainterPath path;
        path.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
        painter.fillPath(path, QColor(0, 0, 0, 140));
        painter.setPen(Qt::white);
        painter.drawText(capsule, Qt::AlignCenter, tag);
    }
}

void StackedCropOverlay::mousePressEvent(QMouseEvent* event) {
    // An ignored press is passed on by Qt to the parent widget.
    if (event->button() != Qt::LeftButton || isFullScreen() || model.isBusy()) {
        event->ignore();
        return;
    }
    const QPointF point = event->position();
    // QRectF counts its edges as inside, so a press exactly on the seam takes the top block, which
    // is tested first.
    if (blockRect(true).contains(point))
        pressedTop = true;
    else if (blockRect(false).contains(point))
        pressedTop = false;
    else {
        event->ignore();
        return;
    }
    pressPoint = point;
    event->accept();
}

void StackedCropOverlay::mouseMoveEvent(QMouseEvent* event) {
    // Tests whether a press was taken, not which block it hit: for the bottom block the optional
    // holds false and the drag goes on.
    if (!pressedTop)
        return;
    const QPointF translation = event->position() - pressPoint;
    // The threshold counts only until the drag begins: a move of (1, 1) is about 1.4 long and
    // ignored, (2, 0) starts it. Later moves go through even when the pointer returns to where it
    // was pressed.
    if (!origin && QLineF(QPointF(), translation).length() < minimumDragDistance)
        return;
    VerticalReframeEditing& vertical = reframe.vertical;
    if (!origin) {
        // Every edit of the halves starts from the layout of the plan in force, which is the
        // piece's own in a montage plan.
        origin = vertical.editedStackedLayout();
        // With no layout to edit, origin stays empty and no adjustment is begun, so endDrag has
        // none to close.
        if (!origin)
            return;
        vertical.beginStackedAdjustment();
    }
    // The translation is the whole way from the press, so it is applied to origin; adding it to
    // the latest layout would count earlier moves again.
    vertical.setStackedLayout(StackedLayoutDrag::dragged(*origin, *pressedTop, translation,
                                                         blockRect(*pressedTop).size()));
}

void StackedCropOverlay::mouseReleaseEvent(QMouseEvent*) {
    endDrag();
}

// A set origin means that beginStackedAdjustment was called, so the end call matches it. A plain
// click leaves origin empty and only clears the pressed block.
void StackedCropOverlay::endDrag() {
    if (origin)
        reframe.vertical.endStackedAdjustment();
    origin.reset();
    pressedTop.reset();
}

} // namespace morvane
