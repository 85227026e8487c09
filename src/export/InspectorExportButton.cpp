/*
 * Paints a wide button by hand and passes its clicks to a callback given at construction.
 * setExporting switches the label and a repeating timer together. While the timer runs, each tick
 * advances an angle and asks for a repaint, and paintEvent reads that angle to place a turning
 * arc. The enabled state reaches the picture through fillOpacity.
 */
#include "export/InspectorExportButton.h"

#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"
#include "controls/SymbolIcons.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace morvane {

InspectorExportButton::InspectorExportButton(bool exporting, std::function<void()> action,
                                             QWidget* parent)
    : QAbstractButton(parent) {
    setObjectName(QStringLiteral("inspector.export"));
    setAccessibleName(QStringLiteral("Открыть настройки экспорта"));
    setToolTip(QStringLiteral("Открыть настройки экспорта"));
    setCursor(Qt::PointingHandCursor);
    setFont(ExportViewStyle::font(13, QFont::DemiBold));
    setMinimumHeight(40);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // An empty std::function throws when called, so a button built without an action ignores the
    // click.
    connect(this, &QAbstractButton::clicked, this, [action] {
        if (action)
            action();
    });
    // A step of 30 degrees every 80 ms makes one turn in 12 ticks, just under a second.
    spinnerTimer.setInterval(80);
    connect(&spinnerTimer, &QTimer::timeout, this, [this] {
        spinnerAngle = (spinnerAngle + 30) % 360;
        update();
    });
    setExporting(exporting);
}

// Starting a running timer restarts its interval, so calls with true that come less than 80 ms
// apart would hold the arc still.
void InspectorExportButton::setExporting(bool exporting) {
    running = exporting;
    setText(exporting ? QStringLiteral("Экспорт…") : QStringLiteral("Экспорт"));
    if (exporting)
        spinnerTimer.start();
    else
        spinnerTimer.stop();
    update();
}

double InspectorExportButton::fillOpacity() const {
    return isEnabled() ? 1.0 : 0.35;
}

QSize InspectorExportButton::sizeHint() const {
    return {200, 40};
}

void InspectorExportButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange)
        update();
    QAbstractButton::changeEvent(event);
}

void InspectorExportButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 9, 9);
    // Only the fill fades when the button is disabled; the icon and text keep their full colour.
    painter.fillPath(shape, EditorTheme::withOpacity(EditorTheme::accent(), fillOpacity()));
    const QColor ink = EditorTheme::background();
    const QRectF content = QRectF(rect()).adjusted(14, 0, -14, 0);
    const QRectF icon(content.left(), content.center().y() - 7, 14, 14);
    SymbolIcons::paint(painter, icon, QStringLiteral("arrow.down.to.line"), ink);
    painter.setPen(ink);
    painter.setFont(font());
    // The text starts after the 14 px icon and a gap of 8 px.
    painter.drawText(content.adjusted(22, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
    if (running) {
        const QRectF spinner(content.right() - 14, content.center().y() - 7, 14, 14);
        QPen pen(ink, 2);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        // drawArc counts in sixteenths of a degree, counter-clockwise when positive. The minus
        // turns the arc clockwise, and a span of 270 degrees leaves a quarter open so the turning
        // can be seen.
        painter.drawArc(spinner, -spinnerAngle * 16, 270 * 16);
    }
}

} // namespace morvane
