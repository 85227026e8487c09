/*
 * Turns a left press and release inside a picture rectangle, or a key or assistive press, into one
 * `onPick` call with a point given as fractions of that rectangle. The rectangle arrives through
 * setCanvas; fitMouseArea derives the widget's mask, cursor and mouse pass-through from it, and
 * does so again after a resize. The `pressed` flag carries a click from the press handler to the
 * release handler, and a changed rectangle, disabling, hiding or a centre pick clears it in
 * between.
 */
#include "zoom/views/VideoCanvasPointInput.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRegion>

#include <cmath>

namespace morvane {

namespace {

// The picture to point at; without a pointer, its press picks the picture's centre.
class CanvasPointAccessible : public QAccessibleWidget {
public:
    explicit CanvasPointAccessible(VideoCanvasPointInput* input)
        : QAccessibleWidget(input, QAccessible::Canvas) {}

    QStringList actionNames() const override {
        QStringList names;
        if (input()->takesClicks())
            names << pressAction();
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override {
        // No check of takesClicks here: pickCentre tests the flag and the rectangle itself, so a
        // tool acting on an old action list picks nothing.
        if (action == pressAction())
            input()->pickCentre();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    VideoCanvasPointInput* input() const { return static_cast<VideoCanvasPointInput*>(widget()); }
};

// The key is the class name from the meta-object, namespace included, so renaming the class must
// change this string too. Null leaves the object to other factories.
QAccessibleInterface* canvasPointAccessible(const QString& key, QObject* object) {
    if (key == QLatin1String("morvane::VideoCanvasPointInput"))
        return new CanvasPointAccessible(static_cast<VideoCanvasPointInput*>(object));
    return nullptr;
}

} // namespace

VideoCanvasPointInput::VideoCanvasPointInput(QWidget* parent) : QWidget(parent) {
    // A static local runs its initialiser once, so only the first widget installs the factory.
    static const bool accessible = [] {
        QAccessible::installFactory(canvasPointAccessible);
        return true;
    }();
    Q_UNUSED(accessible);
    setObjectName(QStringLiteral("videoCanvasPointInput"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::ClickFocus);
    setAccessibleName(QStringLiteral("Выбор точки на видео"));
    setAccessibleDescription(QStringLiteral("Нажмите внутри изображения, чтобы выбрать точку. "
                                            "Пробел или Return выбирают центр кадра."));
    // With no rectangle yet and clicks disabled, this masks the layer off until setCanvas supplies
    // a picture.
    fitMouseArea();
}

VideoCanvasPointInput::~VideoCanvasPointInput() = default;

bool VideoCanvasPointInput::usable(const QRectF& canvas) {
    // NaN passes the empty test, which only looks for sizes at or below zero, so the finite checks
    // are needed. A usable rectangle has positive sides, which the release handler relies on when
    // dividing.
    return !canvas.isNull() && !canvas.isEmpty() && std::isfinite(canvas.x()) &&
           std::isfinite(canvas.y()) && std::isfinite(canvas.width()) &&
           std::isfinite(canvas.height());
}

bool VideoCanvasPointInput::contains(const QRectF& rect, const QPointF& point) {
    return point.x() >= rect.left() && point.x() < rect.right() && point.y() >= rect.top() &&
           point.y() < rect.bottom();
}

void VideoCanvasPointInput::setCanvas(const QRectF& canvas, bool enabled) {
    // The same rectangle handed over again while enabled keeps the press, so repeated calls
    // between press and release do not lose the click.
    if (canvas != shownCanvas || !enabled)
        pressed = false;
    shownCanvas = canvas;
    enabledFlag = enabled;
    fitMouseArea();
}

void VideoCanvasPointInput::fitMouseArea() {
    const bool live = enabledFlag && usable(shownCanvas);
    const QRectF area = live ? shownCanvas.intersected(QRectF(rect())) : QRectF();
    // Aligning grows the area to whole pixels: 10.4 to 50.6 becomes 10 to 51. The mouse handlers
    // therefore test the exact rectangle again.
    const bool takes = live && !area.isEmpty();
    // An empty mask would clear the mask: one pixel outside the layer instead.
    const QRect mask = takes ? area.toAlignedRect() : QRect(-2, -2, 1, 1);
    // The real area lies within the layer and never starts at -2, so an equal mask also means an
    // equal `takes`, and attribute and cursor are already right.
    if (mask == fittedMask)
        return;
    fittedMask = mask;
    // Clicks outside the picture, and every click while the layer takes none, reach the widgets
    // beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents, !takes);
    setMask(QRegion(mask));
    if (takes)
        setCursor(Qt::CrossCursor);
    else
        unsetCursor();
}

void VideoCanvasPointInput::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const QPointF at = event->position();
    pressed = enabledFlag && usable(shownCanvas) && contains(QRectF(rect()), at) &&
              contains(shownCanvas, at);
    event->accept();
}

void VideoCanvasPointInput::mouseMoveEvent(QMouseEvent* event) {
    // A drag moves nothing and goes nowhere else.
    event->accept();
}

void VideoCanvasPointInput::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    const QPointF at = event->position();
    if (!(pressed && enabledFlag && usable(shownCanvas) && contains(QRectF(rect()), at))) {
        pressed = false;
        return;
    }
    // Cleared before `onPick` runs, so the owner's code sees no pending press.
    pressed = false;
    if (!contains(shownCanvas, at) || !onPick)
        return;
    // With the picture's left edge at 100 and a width of 400, a release at x = 300 gives 0.5.
    onPick(QPointF((at.x() - shownCanvas.left()) / shownCanvas.width(),
                   (at.y() - shownCanvas.top()) / shownCanvas.height()));
}

void VideoCanvasPointInput::pickCentre() {
    // Without this, a pick made while the button is held would be followed by a second one on
    // release.
    pressed = false;
    if (enabledFlag && usable(shownCanvas) && onPick)
        onPick(QPointF(0.5, 0.5));
}

void VideoCanvasPointInput::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Return ||
         event->key() == Qt::Key_Enter) &&
        enabledFlag && usable(shownCanvas)) {
        pickCentre();
        return;
    }
    QWidget::keyPressEvent(event);
}

void VideoCanvasPointInput::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitMouseArea();
}

void VideoCanvasPointInput::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    pressed = false;
}

} // namespace morvane
