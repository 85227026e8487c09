/*
 * Draws one blur region's outline and turns mouse input into selecting, moving or resizing the
 * region. Rectangles are computed in the parent's coordinates, and the widget's own geometry is
 * fitted around them, so painting and hit tests shift by `pos()`. A press is only remembered;
 * enough movement turns it into a gesture, which opens an adjustment in the blur editing, and each
 * further movement sets the draft box and stores it. While the draft exists it replaces the
 * region's box in every rectangle. Release, hiding, disabling and destruction all close the
 * gesture through `endGesture`.
 */
#include "blur/views/BlurRegionOutline.h"

#include "blur/BlurRegionTitle.h"
#include "blur/editing/VideoBlurEditing.h"
#include "blur/views/BlurOutlineGeometry.h"
#include "controls/DashedOutline.h"
#include "controls/EditorTheme.h"
#include "controls/SymbolIcons.h"

#include <QFontMetricsF>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <cmath>

namespace morvane {

namespace G = BlurOutlineGeometry;

namespace {

// A press becomes a drag once the pointer has gone this far.
constexpr double dragDistance = 1;

QFont badgeFont() {
    QFont font;
    font.setPixelSize(10);
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace

BlurRegionOutline::BlurRegionOutline(VideoBlurEditing& blurEditing, QWidget* parent)
    : QWidget(parent), blur(blurEditing) {
    setAttribute(Qt::WA_TranslucentBackground);
}

BlurRegionOutline::~BlurRegionOutline() {
    // Destroyed in mid-drag, the outline still closes its adjustment, so the blur editing has to
    // outlive it.
    endGesture();
}

void BlurRegionOutline::setRegion(const VideoBlurRegion& region, int number,
                                  const QRectF& canvasRect, bool isSelected) {
    // Compared before the members are overwritten. The canvas is left out: a new one is noticed by
    // the bounds it gives, which is why the members are stored before the check below.
    const bool same = region == shown && number == listNumber && isSelected == selected;
    shown = region;
    listNumber = number;
    canvas = canvasRect;
    selected = isSelected;
    // Read on every turn of the playhead: only what changed is redone. (A tracked box moves
    // with the playhead alone.)
    if (same && hitRegion().boundingRect() == geometry())
        return;
    const QString title = blurRegionTitle(region, number);
    setAccessibleName(title);
    setToolTip(title + QStringLiteral(": перетащите рамку или нижний правый угол"));
    placeFrame();
    update();
}

SubjectBox BlurRegionOutline::box() const {
    // The draft wins, so a `setRegion` that arrives during a drag does not pull the frame away
    // from the pointer.
    return draft ? *draft : shown.boxAt(blur.blurLocalTime(shown), false);
}

QRectF BlurRegionOutline::frameRect() const {
    return G::frame(G::rect(box(), canvas));
}

QRectF BlurRegionOutline::handleRect() const {
    return selected ? G::handle(frameRect()) : QRectF();
}

QRegion BlurRegionOutline::hitRegion() const {
    // Rounds outward to whole points, so no stroke is cut off: a frame from 10.4 to 50.2 grows to
    // 8.4 to 52.2 and becomes 8 to 53.
    const auto grown = [](const QRectF& rect) {
        return rect.adjusted(-G::strokeReach, -G::strokeReach, G::strokeReach, G::strokeReach)
            .toAlignedRect();
    };
    QRegion region(grown(frameRect()));
    if (selected)
        region += grown(handleRect());
    return region;
}

void BlurRegionOutline::placeFrame() {
    const QRect area = hitRegion().boundingRect();
    if (geometry() != area)
        setGeometry(area);
}

void BlurRegionOutline::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The rectangles are in the parent's coordinates; with the widget at (100, 60), a point at
    // (110, 70) has to land on (10, 10).
    painter.translate(-QPointF(pos()));
    const QRectF frame = frameRect();
    const QColor& accent = EditorTheme::accent();

    // The dashed frame: 5 on, 3 off.
    painter.setPen(DashedOutline::pen(EditorTheme::withOpacity(accent, selected ? 1 : 0.6),
                                      selected ? 2 : 1, 5, 3));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(frame, 3, 3);

    // The number badge, 5 points inside the top-left corner.
    const QFont font = badgeFont();
    const QFontMetricsF metrics(font);
    const QString text = QString::number(listNumber);
    constexpr double symbol = 10;
    constexpr double spacing = 3;
    const double textWidth = metrics.horizontalAdvance(text);
    // The badge is at least 18 points high: the symbol's 10 with 4 above and below. Text 7 points
    // wide makes it 6 + 10 + 3 + 7 + 6 = 32 points wide.
    const double height = std::max(metrics.height(), symbol) + 8;
    const QRectF badge(frame.x() + 5, frame.y() + 5, 6 + symbol + spacing + textWidth + 6, height);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.6));
    painter.drawRoundedRect(badge, height / 2, height / 2);
    SymbolIcons::paint(painter,
                       QRectF(badge.x() + 6, badge.center().y() - symbol / 2, symbol, symbol),
                       QStringLiteral("drop.halffull"), Qt::white);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(badge.x() + 6 + symbol + spacing, badge.y(), textWidth, height),
                     Qt::AlignLeft | Qt::AlignVCenter, text);

    if (!selected)
        return;
    // The resize handle.
    const QRectF handle = handleRect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(accent);
    painter.drawRoundedRect(handle, 4, 4);
    SymbolIcons::paint(painter, handle.adjusted(6, 6, -6, -6),
                       QStringLiteral("arrow.up.left.and.arrow.down.right"), Qt::black);
}

void BlurRegionOutline::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        // An ignored press is passed on by Qt to the parent widget.
        event->ignore();
        return;
    }
    press = event->globalPosition();
    // Brought into the parent's coordinates, where the handle lies. An unselected outline has a
    // null handle that contains no point, so a drag from there always moves the box.
    pressOnHandle = handleRect().contains(event->position() + QPointF(pos()));
    event->accept();
}

void BlurRegionOutline::mouseMoveEvent(QMouseEvent* event) {
    if (!press || !(event->buttons() & Qt::LeftButton))
        return;
    // Screen coordinates, because `placeFrame` moves this widget during the drag and widget
    // coordinates would shift along with it.
    const QPointF point = event->globalPosition();
    if (!gesture) {
        const QPointF way = point - *press;
        if (std::hypot(way.x(), way.y()) < dragDistance)
            return;
        blur.selectBlurRegion(shown.id);
        // The start is the region's own box, as there is no draft yet. The origin is the press and
        // not the present point, so the way gone before the drag began counts too.
        gesture = BlurOutlineGesture{shown.boxAt(blur.blurLocalTime(shown), false), canvas.size(),
                                     *press, pressOnHandle};
        blur.beginBlurAdjustment();
    }
    const SubjectBox moved = gesture->boxAt(point);
    // Set before the box is stored, so that a redraw caused by storing it already finds the new
    // draft.
    draft = moved;
    placeFrame();
    update();
    blur.setBlurBox(shown.id, moved);
}

void BlurRegionOutline::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !press)
        return;
    press.reset();
    if (gesture) {
        endGesture();
        return;
    }
    // Without a gesture the press was a click.
    blur.selectBlurRegion(shown.id);
}

void BlurRegionOutline::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    press.reset();
    endGesture();
}

void BlurRegionOutline::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A disabled outline sees no release.
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        press.reset();
        endGesture();
    }
}

bool BlurRegionOutline::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QRectF handle = handleRect();
        if (handle.contains(QPointF(help->pos() + pos()))) {
            // The tip's area is given in this widget's coordinates. Returning here keeps the base
            // class from showing the outline's general tip over the handle.
            QToolTip::showText(help->globalPos(), handleToolTip, this,
                               handle.translated(-QPointF(pos())).toAlignedRect());
            return true;
        }
    }
    return QWidget::event(event);
}

void BlurRegionOutline::endGesture() {
    if (!gesture)
        return;
    // Cleared first, so that a second call, such as a hide after the release, does not close the
    // adjustment twice. With the draft gone, `placeFrame` fits the widget to the region's box
    // again.
    gesture.reset();
    draft.reset();
    placeFrame();
    update();
    blur.endBlurAdjustment();
}

} // namespace morvane
