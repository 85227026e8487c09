#include "audioextract/views/AudioExtractionRangeHandle.h"

#include "controls/EditorTheme.h"
#include "controls/SymbolIcons.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace morvane {

namespace {

constexpr double dragThreshold = 1;

class RangeHandleAccessible : public QAccessibleWidget {
public:
    explicit RangeHandleAccessible(AudioExtractionRangeHandle* handle)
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
    AudioExtractionRangeHandle* handle() const {
        return static_cast<AudioExtractionRangeHandle*>(widget());
    }
};

QAccessibleInterface* rangeHandleAccessible(const QString& key, QObject* object) {
    if (key == QLatin1String("morvane::AudioExtractionRangeHandle"))
        return new RangeHandleAccessible(static_cast<AudioExtractionRangeHandle*>(object));
    return nullptr;
}

} // namespace

AudioExtractionRangeHandle::AudioExtractionRangeHandle(const QColor& color, QWidget* parent)
    : QWidget(parent), tint(color) {
    static const bool accessible = [] {
        QAccessible::installFactory(rangeHandleAccessible);
        return true;
    }();
    Q_UNUSED(accessible);
    setFixedSize(width, height);
    setCursor(Qt::SizeHorCursor);
}

void AudioExtractionRangeHandle::accessibilityAdjust(bool increment) {
    if (isEnabled() && onAdjust)
        onAdjust(increment);
}

void AudioExtractionRangeHandle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 5, 5);
    painter.fillPath(shape, tint);
    // The grip: three lines turned upright.
    painter.translate(width / 2.0, height / 2.0);
    painter.rotate(90);
    SymbolIcons::paint(painter, QRectF(-5.5, -5.5, 11, 11), QStringLiteral("line.3.horizontal"),
                       EditorTheme::background());
}

void AudioExtractionRangeHandle::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    pressPoint = event->scenePosition();
    dragging = false;
}

void AudioExtractionRangeHandle::mouseMoveEvent(QMouseEvent* event) {
    if (!pressPoint)
        return;
    const double translation = event->scenePosition().x() - pressPoint->x();
    if (!dragging &&
        std::hypot(translation, event->scenePosition().y() - pressPoint->y()) < dragThreshold)
        return;
    dragging = true;
    if (onDrag)
        onDrag(translation);
}

void AudioExtractionRangeHandle::mouseReleaseEvent(QMouseEvent*) {
    endDrag();
}

void AudioExtractionRangeHandle::hideEvent(QHideEvent* event) {
    endDrag();
    QWidget::hideEvent(event);
}

void AudioExtractionRangeHandle::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        endDrag();
    QWidget::changeEvent(event);
}

void AudioExtractionRangeHandle::endDrag() {
    const bool wasDragging = dragging;
    pressPoint.reset();
    dragging = false;
    if (wasDragging && onDragEnded)
        onDragEnded();
}

} // namespace morvane
