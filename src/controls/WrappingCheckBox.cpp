/*
 * Measures and paints a check box with a wrapped caption. captionRect() asks the style for the
 * caption's room at a given width and captionBounds() wraps the text in it; the size hints,
 * heightForWidth() and painting all build on these two, so the height reserved matches the lines
 * drawn.
 */
#include "controls/WrappingCheckBox.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>

namespace morvane {

namespace {

// Used for both measuring and drawing; different flags would break the lines differently from the
// height reserved.
constexpr int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextShowMnemonic;
// The narrowest the caption gets: a short word per line.
constexpr int narrowestCaption = 60;

} // namespace

WrappingCheckBox::WrappingCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QRect WrappingCheckBox::captionRect(int width) const {
    QStyleOptionButton option;
    initStyleOption(&option);
    // The large height only leaves room for the lines; the caption's real height comes from
    // captionBounds().
    option.rect = QRect(0, 0, width, 10000);
    QRect room = style()->subElementRect(QStyle::SE_CheckBoxContents, &option, this);
    // The first line where the base class centres its one line.
    room.setTop(margin());
    return room;
}

int WrappingCheckBox::margin() const {
    // With a base height of 20 and a line height of 16 this gives 2; a font taller than the base
    // height gives 0.
    return std::max(0, (QCheckBox::sizeHint().height() - fontMetrics().height()) / 2);
}

QRect WrappingCheckBox::captionBounds(const QRect& room) const {
    return fontMetrics().boundingRect(room, flags, text());
}

QSize WrappingCheckBox::sizeHint() const {
    // One line, as wide as the caption needs.
    const QSize base = QCheckBox::sizeHint();
    return {base.width(), heightForWidth(base.width())};
}

QSize WrappingCheckBox::minimumSizeHint() const {
    // The indicator and spacing around the caption: a base width of 120 with a caption 100 wide
    // leaves 20, so the minimum width is 80.
    const int overhead = QCheckBox::sizeHint().width() - fontMetrics().horizontalAdvance(text());
    const int width = overhead + narrowestCaption;
    return {width, heightForWidth(width)};
}

int WrappingCheckBox::heightForWidth(int width) const {
    const int caption = captionBounds(captionRect(width)).height();
    // Three lines of 16 with a margin of 2 need 52. A short caption keeps the base height.
    return std::max(QCheckBox::sizeHint().height(), caption + 2 * margin());
}

void WrappingCheckBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // The indicator beside the first line of the caption.
    const QRect room = captionRect(width());
    QStyleOptionButton box = option;
    const QRect indicator = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
    box.rect = indicator;
    // Only the top changes; the style's horizontal place stays. With the room at 2, a line of 16
    // and an indicator of 14, the top is 3.
    box.rect.moveTop(room.top() + (fontMetrics().height() - indicator.height()) / 2);
    painter.drawPrimitive(QStyle::PE_IndicatorCheckBox, box);
    const QRect caption = captionBounds(room);
    style()->drawItemText(&painter, room, flags, option.palette, isEnabled(), text(),
                          QPalette::WindowText);
    if (option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(option);
        focus.rect = caption.adjusted(-2, -1, 2, 1);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

// The whole widget takes the click, including the wrapped lines and the space beside them.
bool WrappingCheckBox::hitButton(const QPoint& position) const {
    return rect().contains(position);
}

} // namespace morvane
