#include "controls/EditorIconChoice.h"

#include "controls/EditorTheme.h"
#include "controls/SymbolIcons.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace morvane {

namespace {

constexpr double captionSize = 11;

} // namespace

EditorIconChoice::EditorIconChoice(const QString& title, const QString& symbol, bool selected,
                                   std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), action(std::move(action)), title(title), symbol(symbol),
      selectedState(selected) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    setMinimumHeight(64);
    setToolTip(title);
    setAccessibleName(title);
    setSelected(selected);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (this->action) {
            this->action();
        }
    });
}

void EditorIconChoice::setSelected(bool selected) {
    selectedState = selected;
    setAccessibleDescription(selected ? QStringLiteral("Выбрано") : QStringLiteral("Не выбрано"));
    update();
}

QSize EditorIconChoice::sizeHint() const {
    return {80, 64};
}

QSize EditorIconChoice::minimumSizeHint() const {
    return {20, 64};
}

QFont EditorIconChoice::captionFont() const {
    QFont font = this->font();
    font.setWeight(QFont::Medium);
    font.setPixelSize(int(captionSize));
    const double available = std::max(width() - 8, 1);
    const double natural = QFontMetricsF(font).horizontalAdvance(title);
    if (natural > available) {
        const double factor = std::max(0.85, available / natural);
        font.setPixelSize(std::max(1, int(std::floor(captionSize * factor))));
    }
    return font;
}

void EditorIconChoice::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath tile;
    tile.addRoundedRect(QRectF(rect()), 9, 9);
    painter.fillPath(tile,
                     selectedState ? EditorTheme::accent() : QColor::fromRgbF(1, 1, 1, 0.055f));
    const QColor foreground = selectedState ? QColor(Qt::black) : EditorTheme::primary();

    // A 24-point symbol in a 26-point frame above the caption, 6 points apart, centred.
    const QFont caption = captionFont();
    const QFontMetricsF metrics(caption);
    const double captionHeight = metrics.height();
    const double contentHeight = 26 + 6 + captionHeight;
    const double top = (height() - contentHeight) / 2;
    SymbolIcons::paint(painter, QRectF(0, top + 1, width(), 24), symbol, foreground);
    painter.setFont(caption);
    painter.setPen(foreground);
    const QString shown = metrics.elidedText(title, Qt::ElideRight, std::max(width() - 8, 1));
    painter.drawText(QRectF(4, top + 32, width() - 8, captionHeight),
                     Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

} // namespace morvane
