/*
 * Paints one line of text on a translucent rounded plate, in a smaller font when the line is wider
 * than the widget. A changed text is stored and a repaint scheduled. The font size is not cached:
 * each paint measures the stored text against the current width, so a resize needs no step of its
 * own.
 */
#include "dynamic/views/VideoDynamicValueReadout.h"

#include "controls/EditorTheme.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace morvane {

namespace {

constexpr double fullSize = 22;
constexpr double leastScale = 0.3;
constexpr int inset = 7;

} // namespace

VideoDynamicValueReadout::VideoDynamicValueReadout(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("videoDynamic.value"));
    setMinimumHeight(42);
    // Ignoring the hinted width lets a long text shrink its font instead of widening the layout.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void VideoDynamicValueReadout::setText(const QString& text) {
    if (text == shown)
        return;
    shown = text;
    setAccessibleName(QStringLiteral("Текущее значение: ") + text);
    update();
}

QFont VideoDynamicValueReadout::fontAt(double size) const {
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setWeight(QFont::Medium);
    font.setPointSizeF(size);
    return font;
}

double VideoDynamicValueReadout::drawnSize() const {
    // At least 1, so that a widget narrower than both insets still gives a positive size.
    const double room = std::max(1, width() - 2 * inset);
    const double natural = QFontMetricsF(fontAt(fullSize)).horizontalAdvance(shown);
    if (natural <= room)
        return fullSize;
    // At 100 pixels wide the room is 86; a text measuring 172 is drawn at 22 * 86 / 172 = 11
    // points. The floor is 6.6 points, below which an even longer text no longer fits.
    return std::max(fullSize * leastScale, fullSize * room / natural);
}

QSize VideoDynamicValueReadout::sizeHint() const {
    const QFontMetricsF metrics(fontAt(fullSize));
    return QSize(int(metrics.horizontalAdvance(shown)) + 2 * inset,
                 std::max(42, int(metrics.height()) + 2 * inset));
}

QSize VideoDynamicValueReadout::minimumSizeHint() const {
    return QSize(2 * inset, 42);
}

void VideoDynamicValueReadout::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath plate;
    plate.addRoundedRect(QRectF(rect()), 7, 7);
    painter.fillPath(plate, EditorTheme::withOpacity(EditorTheme::background(), 0.65));
    painter.setFont(fontAt(drawnSize()));
    painter.setPen(EditorTheme::primary());
    // The inset keeps the digits off the plate's rounded sides; the line, centred, takes the
    // plate's whole height.
    painter.drawText(rect().adjusted(inset, 0, -inset, 0), Qt::AlignCenter | Qt::TextSingleLine,
                     shown);
}

} // namespace morvane
