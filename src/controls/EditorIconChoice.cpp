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
// The caption shrinks down to this share of its size to fit the tile.
constexpr double smallestCaption = 0.85;
// The caption's margin on either side.
constexpr int captionInset = 4;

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
    // The whole caption at its own size, with room around it.
    return {std::max(80, int(std::ceil(naturalCaptionWidth())) + 2 * captionInset + 8), 64};
}

QSize EditorIconChoice::minimumSizeHint() const {
    // The whole caption at the smallest size it shrinks to: never elided.
    return {std::max(20, int(std::ceil(naturalCaptionWidth() * smallestCaption)) +
                             2 * captionInset + 1),
            64};
}

QFont EditorIconChoice::naturalCaptionFont() const {
    QFont font = this->font();
    font.setWeight(QFont::Medium);
    font.setPixelSize(int(captionSize));
    return font;
}

double EditorIconChoice::naturalCaptionWidth() const {
    return QFontMetricsF(naturalCaptionFont()).horizontalAdvance(title);
}

QFont EditorIconChoice::captionFont() const {
    QFont font = naturalCaptionFont();
    const double available = std::max(width() - 2 * captionInset, 1);
    const double natural = naturalCaptionWidth();
    if (natural > available) {
        const double factor = std::max(smallestCaption, available / natural);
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
    // Elided only when a layout gives the tile less than its minimum.
    const QString shown =
        metrics.elidedText(title, Qt::ElideRight, std::max(width() - 2 * captionInset, 1));
    painter.drawText(QRectF(captionInset, top + 32, width() - 2 * captionInset, captionHeight),
                     Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

} // namespace morvane
