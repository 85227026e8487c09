/*
 * Draws a press tile for one speed curve and keeps its look apart from the choice itself. The
 * curve is fixed at construction, while setState() replaces direction and selection and schedules
 * a repaint. A press runs the stored callback and leaves the selection as it is until setState()
 * is called again. Painting takes the glyph's place from glyphRect(), which measures the title in
 * the font titleFont() picks for the present width, so glyph and title are centred as one block.
 */
#include "speed/views/VideoSpeedCurveChoice.h"

#include "controls/EditorTheme.h"
#include "speed/views/VideoSpeedCurveGlyph.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

constexpr double titleSize = 10;
constexpr double glyphWidth = 54;
constexpr double glyphHeight = 24;
constexpr double glyphTop = 3;
constexpr double spacing = 5;
constexpr int tileHeight = 61;

} // namespace

VideoSpeedCurveChoice::VideoSpeedCurveChoice(VideoSpeedCurve curve, bool descending, bool selected,
                                             std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), action(std::move(action)), shownCurve(curve) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    setMinimumHeight(tileHeight);
    setToolTip(description(curve));
    setAccessibleName(title(curve) + QStringLiteral(". ") + description(curve));
    setState(descending, selected);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // The member is read at the press, so a callback assigned later takes effect, and an empty
        // one is skipped instead of throwing std::bad_function_call.
        if (this->action)
            this->action();
    });
}

QString VideoSpeedCurveChoice::title(VideoSpeedCurve curve) {
    switch (curve) {
    case VideoSpeedCurve::linear:
        return QStringLiteral("Равномерно");
    case VideoSpeedCurve::smooth:
        return QStringLiteral("Плавно");
    case VideoSpeedCurve::easeIn:
        return QStringLiteral("Постепенно");
    case VideoSpeedCurve::easeOut:
        return QStringLiteral("Быстро в начале");
    }
    return {};
}

QString VideoSpeedCurveChoice::description(VideoSpeedCurve curve) {
    switch (curve) {
    case VideoSpeedCurve::linear:
        return QStringLiteral("Скорость меняется равномерно на всём переходе.");
    case VideoSpeedCurve::smooth:
        return QStringLiteral("Изменение скорости мягко начинается и заканчивается.");
    case VideoSpeedCurve::easeIn:
        return QStringLiteral("Изменение скорости сначала медленное, затем быстрее.");
    case VideoSpeedCurve::easeOut:
        return QStringLiteral("Изменение скорости сначала быстрое, затем замедляется.");
    }
    return {};
}

void VideoSpeedCurveChoice::setState(bool descending, bool selected) {
    descendingState = descending;
    selectedState = selected;
    setAccessibleDescription(selected ? QStringLiteral("Выбрано") : QStringLiteral("Не выбрано"));
    update();
}

QFont VideoSpeedCurveChoice::titleFont() const {
    QFont result = font();
    result.setWeight(QFont::Medium);
    result.setPointSizeF(titleSize);
    const double available = std::max(width() - 8, 1);
    const double natural = QFontMetricsF(result).horizontalAdvance(title(shownCurve));
    // A title 100 wide in a tile of 88 has 80 to fit in: 80 / 100 = 0.8 is raised to the floor of
    // 0.85, which gives 8.5 points. The floor wins over the fit, so a very narrow tile may still
    // not hold its title.
    if (natural > available)
        result.setPointSizeF(titleSize * std::max(0.85, available / natural));
    return result;
}

QRectF VideoSpeedCurveChoice::glyphRect() const {
    const double titleHeight = QFontMetricsF(titleFont()).height();
    const double content = glyphTop + glyphHeight + spacing + titleHeight;
    // With a title 13 high the block is 3 + 24 + 5 + 13 = 45, so a tile of 61 puts the glyph at 8
    // + 3 = 11. When the block is taller than the tile, max() pins it to the top edge.
    const double top = std::max(0.0, (height() - content) / 2) + glyphTop;
    return {(width() - glyphWidth) / 2, top, glyphWidth, glyphHeight};
}

QSize VideoSpeedCurveChoice::sizeHint() const {
    return {80, tileHeight};
}

QSize VideoSpeedCurveChoice::minimumSizeHint() const {
    // Far below the preferred 80, so a narrow grid can squeeze the tile; titleFont() then shrinks
    // the title.
    return {10, tileHeight};
}

void VideoSpeedCurveChoice::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor orange = EditorTheme::systemOrange();
    QPainterPath tile;
    // Half a point inwards, the outline one point wide lies inside the widget instead of being cut
    // in half at its edges.
    tile.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(tile, selectedState ? orange : QColor::fromRgbF(1, 1, 1, 0.055f));
    painter.setPen(QPen(selectedState ? orange : EditorTheme::withOpacity(orange, 0.18), 1));
    painter.drawPath(tile);

    const QColor foreground = selectedState ? QColor(Qt::black) : EditorTheme::primary();
    const QRectF glyph = glyphRect();
    QPen stroke(foreground, 2, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    painter.setPen(stroke);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(VideoSpeedCurveGlyph{shownCurve, descendingState}.path(glyph));

    const QFont caption = titleFont();
    painter.setFont(caption);
    painter.setPen(foreground);
    const double titleHeight = QFontMetricsF(caption).height();
    painter.drawText(QRectF(0, glyph.bottom() + spacing, width(), titleHeight),
                     Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, title(shownCurve));
}

} // namespace morvane
