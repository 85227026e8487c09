/*
 * Shows a pair of angles as a knob on a grid and lets mouse, keys and assistive actions change it.
 * Mouse positions go through angles(), keys and actions mostly through step(), and both end in
 * publish(), which clamps, stores, reports and redraws; configure() stores the owner's values
 * without calling `onChange`. `origin` marks an open drag and holds the angles Escape restores.
 * Wherever it is reset, editing(false) follows, which keeps the owner's begin and end calls
 * paired.
 */
#include "zoom/views/VideoTiltPad.h"

#include "controls/ExportViewStyle.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

const QColor knobColor = QColor::fromRgbF(0.43f, 0.85f, 0.73f);

QColor white(double opacity) {
    return QColor::fromRgbF(1, 1, 1, float(std::clamp(opacity, 0.0, 1.0)));
}

class TiltPadAccessible : public QAccessibleWidget {
public:
    explicit TiltPadAccessible(VideoTiltPad* pad) : QAccessibleWidget(pad, QAccessible::Grouping) {}

    QString text(QAccessible::Text kind) const override {
        switch (kind) {
        case QAccessible::Name:
            return QStringLiteral("Двухосевой 3D-наклон");
        case QAccessible::Value:
            return pad()->accessibleValue();
        case QAccessible::Help:
        case QAccessible::Description:
            return QStringLiteral("Перетаскивайте точку для наклона по двум осям. Стрелки — один "
                                  "градус, Shift — десять. Home — центр.");
        default:
            return QAccessibleWidget::text(kind);
        }
    }

    // The base class's names are left out, so its focus action is not offered. The list stays the
    // same while the pad is inactive; performAction then refuses the call.
    QStringList actionNames() const override { return VideoTiltPad::actionNames(); }
    void doAction(const QString& name) override { pad()->performAction(name); }

private:
    VideoTiltPad* pad() const { return static_cast<VideoTiltPad*>(widget()); }
};

QAccessibleInterface* tiltPadAccessible(const QString& key, QObject* object) {
    // Must match the class name with its namespace as the meta-object gives it, or Qt falls back
    // to its default interface.
    if (key == QLatin1String("morvane::VideoTiltPad"))
        return new TiltPadAccessible(static_cast<VideoTiltPad*>(object));
    return nullptr;
}

} // namespace

VideoTiltPad::VideoTiltPad(QWidget* parent) : QWidget(parent) {
    static const bool accessible = [] {
        QAccessible::installFactory(tiltPadAccessible);
        return true;
    }();
    Q_UNUSED(accessible);
    setObjectName(QStringLiteral("autozoom.tilt.pad"));
    setAccessibleName(QStringLiteral("Двухосевой 3D-наклон"));
    setToolTip(QStringLiteral("Потяните точку: влево и вправо — горизонтальный наклон, вверх и "
                              "вниз — вертикальный. Двойной щелчок — сброс."));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Hovering sets the cursor over the plot.
    setMouseTracking(true);
    fitInput();
}

VideoTiltPad::~VideoTiltPad() = default;

QSize VideoTiltPad::sizeHint() const {
    return QSize(200, padHeight);
}

QSize VideoTiltPad::minimumSizeHint() const {
    // A width of 0 lets a layout squeeze the pad below its side insets: at a width of 40 the plot
    // is 40 - 48 = -8 wide. angles() and paintEvent() guard against that.
    return QSize(0, padHeight);
}

bool VideoTiltPad::isActive() const {
    return enabledFlag && isEnabled();
}

double VideoTiltPad::clamped(double value) {
    // std::clamp would hand NaN straight through. Infinity also becomes 0 here rather than the
    // limit.
    if (!std::isfinite(value))
        return 0;
    return std::clamp(value, -limit, limit);
}

QString VideoTiltPad::number(double value) {
    // "-0" would read oddly: a value that rounds to zero prints as +0.
    const double shown = std::round(value) == 0 ? 0.0 : value;
    return QString::fromStdString(fmt::format("{:+.0f}", shown));
}

QString VideoTiltPad::accessibleValue() const {
    return QStringLiteral("Горизонталь ") + number(h) + QStringLiteral(" градусов, вертикаль ") +
           number(v) + QStringLiteral(" градусов");
}

QRectF VideoTiltPad::plot() const {
    return QRectF(rect()).adjusted(24, 30, -24, -30);
}

// The inverse of angles(), apart from its rounding. In a pad 248 wide the plot runs from 24 to 224
// with its centre at 124, so 15 degrees lands at 124 + 15 / 30 * 100 = 174. Widget y grows
// downwards, so a positive vertical angle needs no sign change to sit below the centre.
QPointF VideoTiltPad::point(double horizontal, double vertical) const {
    const QRectF area = plot();
    return {area.center().x() + clamped(horizontal) / limit * area.width() * 0.5,
            area.center().y() + clamped(vertical) / limit * area.height() * 0.5};
}

std::pair<double, double> VideoTiltPad::angles(const QPointF& at) const {
    const QRectF area = plot();
    // Avoids dividing by a zero or negative size. The current pair makes publish() do nothing.
    if (!(area.width() > 0 && area.height() > 0))
        return {h, v};
    // Positions past the plot's edge stop at the limit, so a drag may leave the plot or the pad.
    // With the centre at 124 and a half width of 100, x = 130 gives 1.8, rounded to 2.
    const double x = clamped((at.x() - area.center().x()) / (area.width() * 0.5) * limit);
    const double y = clamped((at.y() - area.center().y()) / (area.height() * 0.5) * limit);
    return {std::round(x), std::round(y)};
}

void VideoTiltPad::configure(double horizontal, double vertical, bool enabled) {
    // Fractions are kept here; only angles() rounds. During an open drag the shown pair changes
    // but `origin` does not, so Escape still goes back to the drag's start.
    h = clamped(horizontal);
    v = clamped(vertical);
    enabledFlag = enabled;
    if (!isActive() && origin) {
        // Reset before the callback, so an owner that calls configure() from `onEditing` does not
        // get a second end.
        origin.reset();
        editing(false);
    }
    fitInput();
    QAccessibleValueChangeEvent changed(this, accessibleValue());
    QAccessible::updateAccessibility(&changed);
    update();
}

void VideoTiltPad::fitInput() {
    // Changing the policy does not take away focus the pad already has, so keyPressEvent checks
    // isActive() as well.
    setFocusPolicy(isActive() ? Qt::StrongFocus : Qt::NoFocus);
    if (!isActive())
        unsetCursor();
}

void VideoTiltPad::editing(bool began) const {
    if (onEditing)
        onEditing(began);
}

void VideoTiltPad::publish(double horizontal, double vertical) {
    horizontal = clamped(horizontal);
    vertical = clamped(vertical);
    // Stops repeats: a drag within the same whole degree, or an arrow key at the limit, where 31
    // is clamped back to 30, reports nothing.
    if (horizontal == h && vertical == v)
        return;
    // Stored before `onChange`, so an owner reading horizontal() or vertical() in the callback
    // gets the new pair.
    h = horizontal;
    v = vertical;
    if (onChange)
        onChange(h, v);
    QAccessibleValueChangeEvent changed(this, accessibleValue());
    QAccessible::updateAccessibility(&changed);
    update();
}

void VideoTiltPad::step(double horizontal, double vertical) {
    // The pair of editing calls is sent even when publish() finds no change.
    editing(true);
    publish(horizontal, vertical);
    editing(false);
}

void VideoTiltPad::finishInteraction() {
    // Without an open drag no end is sent, so callers may use this freely, as the release after a
    // double click does.
    if (origin) {
        origin.reset();
        editing(false);
    }
    update();
}

const QStringList& VideoTiltPad::actionNames() {
    static const QStringList names{
        QStringLiteral("Наклонить влево"), QStringLiteral("Наклонить вправо"),
        QStringLiteral("Наклонить вверх"), QStringLiteral("Наклонить вниз"),
        QStringLiteral("Сбросить наклон")};
    return names;
}

bool VideoTiltPad::performAction(const QString& name) {
    if (!isActive())
        return false;
    // The cases follow the order of actionNames(), so reordering that list means reordering them.
    // An unknown name gives -1 and reaches the default.
    const qsizetype index = actionNames().indexOf(name);
    switch (index) {
    case 0:
        step(h - 1, v);
        return true;
    case 1:
        step(h + 1, v);
        return true;
    case 2:
        step(h, v - 1);
        return true;
    case 3:
        step(h, v + 1);
        return true;
    case 4:
        step(0, 0);
        return true;
    default:
        return false;
    }
}

void VideoTiltPad::mousePressEvent(QMouseEvent* event) {
    if (!isActive() || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    setFocus(Qt::MouseFocusReason);
    // An open drag (a second press without a release) ends before another begins.
    finishInteraction();
    // Taken before publish(), because the knob jumps to the pressed point at once and Escape must
    // undo that jump too. editing(true) also comes first, so the jump falls inside the bracket.
    origin = std::pair{h, v};
    editing(true);
    const auto [x, y] = angles(event->position());
    publish(x, y);
}

void VideoTiltPad::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!isActive() || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    setFocus(Qt::MouseFocusReason);
    // The first click of the pair opened a drag; the reset is a step of its own.
    finishInteraction();
    // No drag is opened here, so moves with the button still held after the second click leave the
    // reset angles alone.
    step(0, 0);
}

void VideoTiltPad::mouseMoveEvent(QMouseEvent* event) {
    // Without a drag a move only picks the cursor. The margin of 8 also covers the knob, radius 6,
    // when it sits on the plot's edge.
    if (!isActive() || !origin) {
        // The crosshair covers the plot grown by 8 points on each side.
        if (isActive() && plot().adjusted(-8, -8, 8, 8).contains(event->position()))
            setCursor(Qt::CrossCursor);
        else
            unsetCursor();
        event->ignore();
        return;
    }
    event->accept();
    const auto [x, y] = angles(event->position());
    publish(x, y);
}

void VideoTiltPad::mouseReleaseEvent(QMouseEvent* event) {
    // Any button's release ends the drag.
    event->accept();
    finishInteraction();
}

void VideoTiltPad::keyPressEvent(QKeyEvent* event) {
    if (!isActive()) {
        event->ignore();
        return;
    }
    // Tens and ones both go through publish(), so Shift with an arrow from 25 stops at 30.
    const double by = event->modifiers().testFlag(Qt::ShiftModifier) ? 10 : 1;
    switch (event->key()) {
    case Qt::Key_Left:
        step(h - by, v);
        break;
    case Qt::Key_Right:
        step(h + by, v);
        break;
    case Qt::Key_Down:
        step(h, v + by);
        break;
    case Qt::Key_Up:
        step(h, v - by);
        break;
    case Qt::Key_Home:
        step(0, 0);
        break;
    case Qt::Key_Escape:
        if (!origin) {
            // Nothing to undo here: the key goes on to the window.
            QWidget::keyPressEvent(event);
            return;
        }
        // Restoring comes before finishInteraction(), which drops `origin` and sends the end, so
        // the owner sees the way back as part of the same edit. Later moves with the button still
        // held find no drag and change nothing.
        publish(origin->first, origin->second);
        finishInteraction();
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void VideoTiltPad::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The widget can be disabled directly or through a parent without configure() being called, so
    // an open drag is closed here too.
    if (event->type() == QEvent::EnabledChange) {
        if (!isActive() && origin) {
            origin.reset();
            editing(false);
        }
        fitInput();
        update();
    }
}

void VideoTiltPad::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A hidden pad may not get the release, which would leave the owner with an edit that never
    // ends.
    finishInteraction();
}

void VideoTiltPad::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    update();
}

void VideoTiltPad::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void VideoTiltPad::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void VideoTiltPad::paintEvent(QPaintEvent*) {
    const QRectF bounds(rect());
    // 48 and 60 are the plot's insets added up, so beyond them the plot has a positive area.
    if (!(bounds.width() > 48 && bounds.height() > 60))
        return;
    const double alpha = isActive() ? 1 : 0.4;
    const QRectF area = plot();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    painter.setPen(Qt::NoPen);
    painter.setBrush(white(0.045 * alpha));
    painter.drawRoundedRect(bounds, 9, 9);

    QPainterPath grid;
    for (const double f : {0.0, 0.25, 0.5, 0.75, 1.0}) {
        const double x = area.left() + area.width() * f;
        grid.moveTo(x, area.top());
        grid.lineTo(x, area.bottom());
        const double y = area.top() + area.height() * f;
        grid.moveTo(area.left(), y);
        grid.lineTo(area.right(), y);
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(white(0.08 * alpha), 0.5));
    painter.drawPath(grid);

    painter.setPen(QPen(white(0.2 * alpha), 1));
    painter.drawLine(QPointF(area.center().x(), area.top()),
                     QPointF(area.center().x(), area.bottom()));
    painter.drawLine(QPointF(area.left(), area.center().y()),
                     QPointF(area.right(), area.center().y()));

    const QPointF knob = point(h, v);
    QColor line = knobColor;
    line.setAlphaF(float(0.45 * alpha));
    painter.setPen(QPen(line, 1.5));
    painter.drawLine(area.center(), knob);
    QColor fill = knobColor;
    fill.setAlphaF(float(alpha));
    painter.setBrush(fill);
    painter.setPen(QPen(white(alpha), 1.5));
    painter.drawEllipse(knob, 6, 6);

    // The labels sit in the insets around the plot: the top one takes y 7 to 21 of 30, the side
    // arrows 18 of 24, and the angles end 5 above the bottom.
    painter.setFont(ExportViewStyle::font(10));
    painter.setPen(white(0.65 * alpha));
    painter.setBrush(Qt::NoBrush);
    painter.drawText(QRectF(0, 7, bounds.width(), 14), Qt::AlignCenter, QStringLiteral("Вверх"));
    painter.drawText(QRectF(3, area.center().y() - 7, 18, 14), Qt::AlignCenter,
                     QStringLiteral("←"));
    painter.drawText(QRectF(bounds.width() - 21, area.center().y() - 7, 18, 14), Qt::AlignCenter,
                     QStringLiteral("→"));
    painter.drawText(QRectF(0, bounds.bottom() - 20, bounds.width(), 15), Qt::AlignCenter,
                     QStringLiteral("Горизонталь ") + number(h) +
                         QStringLiteral("°    Вертикаль ") + number(v) + QStringLiteral("°"));

    // The outline brightens with the keyboard focus, which is why both focus events redraw, and it
    // is not dimmed by `alpha`.
    painter.setPen(QPen(white(hasFocus() ? 0.28 : 0.07), 1));
    // Half a pixel inwards keeps the one-wide line wholly inside the widget. The brush was cleared
    // for the labels, so this does not fill over the picture.
    painter.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
}

} // namespace morvane
