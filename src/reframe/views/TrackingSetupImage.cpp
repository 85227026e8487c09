/*
 * Shows a frame fitted on black and lets the user pick a box on it, by pressing a candidate button
 * or by dragging an outline. Both ways end in `onSelect`; the widget does not record the choice
 * itself but waits for its owner to hand it back through `setSelected`. Boxes stay shares of the
 * frame and become widget coordinates through `imageRect` and `shownRect`, so a resize leaves the
 * data alone. Buttons and candidates share one index, and the mouse handlers share `dragStart`,
 * which is empty unless an outline is being drawn.
 */
#include "reframe/views/TrackingSetupImage.h"

#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"
#include "reframe/FittedImageRect.h"
#include "reframe/views/ReframeViewStyle.h"

#include <QLabel>
#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace morvane {

namespace {

namespace Style = ReframeViewStyle;

// A drag shorter than this outlines nothing.
constexpr double minimumDragDistance = 1;

} // namespace

TrackingSetupImage::TrackingSetupImage(QImage frame, std::vector<SubjectBox> boxes, QWidget* parent)
    : QWidget(parent), image(std::move(frame)), candidates(std::move(boxes)) {
    setObjectName(QStringLiteral("trackingImage"));
    // Numbers shown to the user start at 1, while button i belongs to candidate i; styling and
    // placing rely on that order.
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const QString number = QString::number(i + 1);
        auto* button = new QPushButton(this);
        button->setObjectName(QStringLiteral("trackingCandidate"));
        button->setAccessibleName(QStringLiteral("Выбрать объект ") + number);
        button->setCursor(Qt::PointingHandCursor);
        // A button that never takes focus cannot become the dialog's default button, so Return
        // stays with the one the dialog has set.
        button->setFocusPolicy(Qt::NoFocus);
        auto* column = new QVBoxLayout(button);
        column->setContentsMargins(0, 0, 0, 0);
        QLabel* badge = Style::label(number, 10, Qt::black, button);
        badge->setFont(ExportViewStyle::font(10, QFont::Bold));
        badge->setAttribute(Qt::WA_TransparentForMouseEvents);
        badge->setStyleSheet(QStringLiteral("color: black; background: %1; border-radius: 3px; "
                                            "padding: 5px;")
                                 .arg(Style::css(EditorTheme::accent())));
        column->addWidget(badge, 0, Qt::AlignLeft | Qt::AlignTop);
        column->addStretch(1);
        // Captured by value, so the handler depends on neither the index nor the vector.
        // `onSelect` is read at the press, so the owner may assign it after construction.
        const SubjectBox box = candidates[i];
        connect(button, &QPushButton::clicked, this, [this, box] {
            if (onSelect)
                onSelect(box);
        });
        buttons.push_back(button);
    }
    styleButtons();
}

QRectF TrackingSetupImage::imageRect() const {
    // Guards the division below; without a picture the callers get an empty rectangle.
    if (image.isNull() || image.height() == 0)
        return {};
    return fittedImageRect(QSizeF(size()), double(image.width()) / image.height());
}

// With the frame shown at left 50 and 400 wide, a box with x 0.25 and width 0.5 starts at 50 + 100
// = 150 and is 200 wide.
QRectF TrackingSetupImage::shownRect(const SubjectBox& box) const {
    const QRectF frame = imageRect();
    return {frame.left() + box.x * frame.width(), frame.top() + box.y * frame.height(),
            box.width * frame.width(), box.height * frame.height()};
}

// Drops a drag under way but keeps `selected`; the caller clears it if the old box must not carry
// over into the new mode.
void TrackingSetupImage::setManual(bool on) {
    manual = on;
    dragStart.reset();
    for (QPushButton* button : buttons)
        button->setVisible(!manual);
    setCursor(manual ? Qt::CrossCursor : Qt::ArrowCursor);
    update();
}

// Does not call `onSelect`, so the owner can call this from its own `onSelect` handler without a
// loop.
void TrackingSetupImage::setSelected(std::optional<SubjectBox> box) {
    selected = box;
    styleButtons();
    update();
}

void TrackingSetupImage::styleButtons() {
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        // An empty `selected` equals no candidate. The match is by value, so two equal candidates
        // would both be highlighted.
        const bool isSelected = selected == candidates[i];
        const QColor fill =
            EditorTheme::withOpacity(EditorTheme::accent(), isSelected ? 0.2 : 0.04);
        const QColor border =
            isSelected ? EditorTheme::accent() : EditorTheme::withOpacity(Qt::white, 0.7);
        // The id selector keeps the border and fill on the button; a bare rule would also reach
        // the badge inside it.
        buttons[i]->setStyleSheet(
            QStringLiteral("#trackingCandidate { background: %1; border: %2px solid %3; "
                           "border-radius: 5px; }")
                .arg(Style::css(fill))
                .arg(isSelected ? 3 : 1)
                .arg(Style::css(border)));
    }
}

void TrackingSetupImage::placeButtons() {
    for (std::size_t i = 0; i < buttons.size(); ++i)
        buttons[i]->setGeometry(shownRect(candidates[i]).toRect());
}

// No layout manages the buttons, so they have to follow the fitted frame here.
void TrackingSetupImage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeButtons();
}

void TrackingSetupImage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 10, 10);
    // Set before the fill, or the black would square off the rounded corners.
    painter.setClipPath(clip);
    painter.fillRect(rect(), Qt::black);
    painter.drawImage(imageRect(), image);
    // With candidates on show, the highlighted button already marks the choice.
    if (!manual || !selected)
        return;
    // The outline's 3-point border lies inside the box.
    const QRectF outline = shownRect(*selected).adjusted(1.5, 1.5, -1.5, -1.5);
    painter.setPen(QPen(EditorTheme::accent(), 3));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(outline, 5, 5);
}

QPointF TrackingSetupImage::clampedToImage(const QPointF& point) const {
    const QRectF frame = imageRect();
    return {std::clamp(point.x(), frame.left(), frame.right()),
            std::clamp(point.y(), frame.top(), frame.bottom())};
}

void TrackingSetupImage::mousePressEvent(QMouseEvent* event) {
    // The empty check also protects the move handler, which divides by the frame's width and
    // height.
    if (!manual || event->button() != Qt::LeftButton || imageRect().isEmpty() ||
        !imageRect().contains(event->position())) {
        event->ignore();
        return;
    }
    dragStart = clampedToImage(event->position());
    dragMoved = false;
    event->accept();
}

void TrackingSetupImage::mouseMoveEvent(QMouseEvent* event) {
    if (!dragStart)
        return;
    const QPointF current = clampedToImage(event->position());
    // Measured to the unclamped pointer and only until the drag has started. After that, a return
    // to the starting point reports a box of zero size instead of keeping the last one.
    if (!dragMoved && QLineF(*dragStart, event->position()).length() < minimumDragDistance)
        return;
    dragMoved = true;
    const QRectF frame = imageRect();
    // Taking the smaller corner makes the direction irrelevant: with the frame at left 100 and 400
    // wide, a drag from 300 to 200 gives x = (200 - 100) / 400 = 0.25 and width 100 / 400 = 0.25.
    const SubjectBox box{(std::min(dragStart->x(), current.x()) - frame.left()) / frame.width(),
                         (std::min(dragStart->y(), current.y()) - frame.top()) / frame.height(),
                         std::abs(current.x() - dragStart->x()) / frame.width(),
                         std::abs(current.y() - dragStart->y()) / frame.height()};
    if (onSelect)
        onSelect(box);
}

// The box was already reported with the last move, so only the drag state is left to clear.
void TrackingSetupImage::mouseReleaseEvent(QMouseEvent*) {
    dragStart.reset();
}

} // namespace morvane
