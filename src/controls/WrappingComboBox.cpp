#include "controls/WrappingComboBox.h"

#include <QAbstractItemModel>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include <algorithm>

namespace morvane {

namespace {

constexpr int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;
// The narrowest the field gets: a short word per line.
constexpr int narrowestField = 60;

} // namespace

WrappingComboBox::WrappingComboBox(QWidget* parent) : QComboBox(parent) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The field's height follows the entries (the box keeps its own model).
    for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(model(), signal, this, [this] { updateGeometry(); });
    connect(model(), &QAbstractItemModel::dataChanged, this, [this] { updateGeometry(); });
}

QRect WrappingComboBox::fieldRect(int width) const {
    QStyleOptionComboBox option;
    initStyleOption(&option);
    option.rect = QRect(0, 0, width, QComboBox::sizeHint().height());
    return style()
        ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this)
        .adjusted(1, 0, -1, 0);
}

QSize WrappingComboBox::sizeHint() const {
    const QSize base = QComboBox::sizeHint();
    return {base.width(), heightForWidth(base.width())};
}

QSize WrappingComboBox::minimumSizeHint() const {
    const int overhead =
        QComboBox::sizeHint().width() - fieldRect(QComboBox::sizeHint().width()).width();
    const int width = overhead + narrowestField;
    return {width, heightForWidth(width)};
}

int WrappingComboBox::heightForWidth(int width) const {
    const int oneLine = QComboBox::sizeHint().height();
    const QRect field = fieldRect(width);
    const int lineHeight = fontMetrics().height();
    int tallest = lineHeight;
    for (int index = 0; index < count(); ++index) {
        QRect room = field;
        if (!itemIcon(index).isNull())
            room.setLeft(room.left() + iconSize().width() + 4);
        tallest =
            std::max(tallest, fontMetrics().boundingRect(room, flags, itemText(index)).height());
    }
    // The margins the style keeps around one line, around all of them.
    return oneLine + tallest - lineHeight;
}

void WrappingComboBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QString shown = option.currentText;
    // The frame and the arrow as the style draws them, the text wrapped in the field.
    option.currentText.clear();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    QRect field =
        style()
            ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this)
            .adjusted(1, 0, -1, 0);
    // Beside the entry's symbol, which the label drew.
    if (!option.currentIcon.isNull())
        field.setLeft(field.left() + option.iconSize.width() + 4);
    style()->drawItemText(&painter, field, flags, option.palette, isEnabled(), shown,
                          QPalette::ButtonText);
}

} // namespace morvane
