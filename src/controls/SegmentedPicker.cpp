#include "controls/SegmentedPicker.h"

#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace morvane {

SegmentedPicker::SegmentedPicker(QStringList titles, std::function<void(int index)> onChoose,
                                 QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The picker sizes itself, side by side or stacked, and turns its row to match its width.
    row->setSizeConstraint(QLayout::SetNoConstraint);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    const QString look =
        QStringLiteral("QPushButton { background: %1; border: 1px solid %2; padding: 4px 8px; }"
                       "QPushButton:checked { background: %3; color: %4; }"
                       "QPushButton:disabled { color: %5; }")
            .arg(EditorTheme::raised().name(QColor::HexArgb),
                 EditorTheme::line().name(QColor::HexArgb),
                 EditorTheme::accent().name(QColor::HexArgb),
                 EditorTheme::background().name(QColor::HexArgb),
                 EditorTheme::secondary().name(QColor::HexArgb));
    for (int i = 0; i < titles.size(); ++i) {
        auto* button = new QPushButton(titles[i], this);
        button->setCheckable(true);
        button->setAutoExclusive(true);
        button->setFont(ExportViewStyle::font(11));
        button->setStyleSheet(look);
        connect(button, &QPushButton::clicked, this, [onChoose, i] { onChoose(i); });
        row->addWidget(button, 1);
        buttons.push_back(button);
    }
}

void SegmentedPicker::setCurrent(int index) {
    if (index >= 0 && std::size_t(index) < buttons.size())
        buttons[std::size_t(index)]->setChecked(true);
}

int SegmentedPicker::current() const {
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (buttons[i]->isChecked())
            return int(i);
    return -1;
}

int SegmentedPicker::rowWidth() const {
    int width = 0;
    for (const QPushButton* button : buttons)
        width += button->sizeHint().width();
    return width;
}

int SegmentedPicker::widestSegment() const {
    int width = 0;
    for (const QPushButton* button : buttons)
        if (button->sizeHint().width() > width)
            width = button->sizeHint().width();
    return width;
}

int SegmentedPicker::segmentHeight() const {
    int height = 0;
    for (const QPushButton* button : buttons)
        if (button->sizeHint().height() > height)
            height = button->sizeHint().height();
    return height;
}

QSize SegmentedPicker::sizeHint() const {
    return {rowWidth(), segmentHeight()};
}

QSize SegmentedPicker::minimumSizeHint() const {
    return {widestSegment(), heightForWidth(widestSegment())};
}

int SegmentedPicker::heightForWidth(int width) const {
    return width >= rowWidth() ? segmentHeight() : segmentHeight() * int(buttons.size());
}

void SegmentedPicker::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    auto* row = static_cast<QBoxLayout*>(layout());
    const QBoxLayout::Direction direction =
        width() >= rowWidth() ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (row->direction() != direction)
        row->setDirection(direction);
}

} // namespace morvane
