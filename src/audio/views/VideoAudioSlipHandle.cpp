#include "audio/views/VideoAudioSlipHandle.h"

#include "controls/EditorTheme.h"
#include "controls/SymbolIcons.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <utility>

namespace morvane {

namespace {

constexpr double dragThreshold = 2;

// An adjustable slider to assistive tools: its value is the handle's text, and increment and
// decrement step the slip.
class SlipHandleAccessible : public QAccessibleWidget {
public:
    explicit SlipHandleAccessible(VideoAudioSlipHandle* handle)
        : QAccessibleWidget(handle, QAccessible::Slider) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value)
            return handle()->valueText();
        return QAccessibleWidget::text(kind);
    }

    QStringList actionNames() const override {
        return QStringList{increaseAction(), decreaseAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override {
        if (action == increaseAction())
            handle()->accessibilityAdjust(true);
        else if (action == decreaseAction())
            handle()->accessibilityAdjust(false);
        else
            QAccessibleWidget::doAction(action);
    }

private:
    VideoAudioSlipHandle* handle() const { return static_cast<VideoAudioSlipHandle*>(widget()); }
};

QAccessibleInterface* slipHandleAccessible(const QString& key, QObject* object) {
    if (key == QLatin1String("morvane::VideoAudioSlipHandle"))
        return new SlipHandleAccessible(static_cast<VideoAudioSlipHandle*>(object));
    return nullptr;
}

} // namespace

VideoAudioSlipHandle::VideoAudioSlipHandle(QWidget* parent) : QWidget(parent) {
    static const bool accessible = [] {
        QAccessible::installFactory(slipHandleAccessible);
        return true;
    }();
    Q_UNUSED(accessible);
    setFixedSize(side, side);
    setCursor(Qt::SizeHorCursor);
    setToolTip(
        QStringLiteral("Сдвинуть содержимое аудиофайла, сохранив положение и длину участка."));
    setAccessibleName(QStringLiteral("Сдвинуть содержимое аудио"));
}

void VideoAudioSlipHandle::setColor(const QColor& color) {
    if (color == tint)
        return;
    tint = color;
    update();
}

void VideoAudioSlipHandle::setValueText(const QString& text) {
    if (text == value)
        return;
    value = text;
    QAccessibleValueChangeEvent event(this, value);
    QAccessible::updateAccessibility(&event);
}

void VideoAudioSlipHandle::accessibilityAdjust(bool increment) {
    if (onAdjust)
        onAdjust(increment);
}

void VideoAudioSlipHandle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 4, 4);
    painter.fillPath(shape, EditorTheme::withOpacity(EditorTheme::raised(), 0.85));
    SymbolIcons::paint(painter, QRectF(5.5, 5.5, 9, 9), QStringLiteral("arrow.left.and.right"),
                       tint);
}

void VideoAudioSlipHandle::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    pressPoint = event->globalPosition();
    dragging = false;
    event->accept();
}

void VideoAudioSlipHandle::mouseMoveEvent(QMouseEvent* event) {
    if (!pressPoint)
        return;
    const QPointF translation = event->globalPosition() - *pressPoint;
    if (!dragging && std::hypot(translation.x(), translation.y()) < dragThreshold)
        return;
    dragging = true;
    if (onDrag)
        onDrag(translation.x());
}

void VideoAudioSlipHandle::mouseReleaseEvent(QMouseEvent*) {
    endDrag();
}

void VideoAudioSlipHandle::hideEvent(QHideEvent* event) {
    endDrag();
    QWidget::hideEvent(event);
}

void VideoAudioSlipHandle::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        endDrag();
}

void VideoAudioSlipHandle::endDrag() {
    pressPoint.reset();
    if (!std::exchange(dragging, false))
        return;
    if (onDragEnded)
        onDragEnded();
}

} // namespace morvane
