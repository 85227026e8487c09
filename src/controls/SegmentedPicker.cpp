#include "controls/SegmentedPicker.h"

#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>

namespace morvane {

SegmentedPicker::SegmentedPicker(QStringList titles, std::function<void(int index)> onChoose,
                                 QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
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
        button->setObjectName(QStringLiteral("segment%1").arg(i));
        button->setCheckable(true);
        button->setAutoExclusive(true);
        button->setFont(ExportViewStyle::font(11));
        button->setStyleSheet(look);
        // The segment's checked state is the one path of a choice: a click, the arrow keys and
        // an assistive tool's toggle all come through it.
        connect(button, &QPushButton::toggled, this, [onChoose, i](bool checked) {
            if (checked)
                onChoose(i);
        });
        row->addWidget(button, 1);
        buttons.push_back(button);
    }
    // The row shares its width out by the titles' widths; its direction follows the width
    // (resizeEvent).
    for (QPushButton* button : buttons)
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void SegmentedPicker::setCurrent(int index) {
    if (index < 0 || std::size_t(index) >= buttons.size())
        return;
    // Showing the stored choice is no choice of the user's: the segment it unchecks stays quiet
    // too.
    std::vector<QSignalBlocker> quiet;
    quiet.reserve(buttons.size());
    for (QPushButton* each : buttons)
        quiet.emplace_back(each);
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

QSize SegmentedPicker::sizeHint() const {
    return {rowWidth(), QWidget::sizeHint().height()};
}

QSize SegmentedPicker::minimumSizeHint() const {
    // The widest title, in a segment of its own.
    int widest = 0;
    for (const QPushButton* button : buttons)
        if (button->sizeHint().width() > widest)
            widest = button->sizeHint().width();
    return {widest, QWidget::minimumSizeHint().height()};
}

void SegmentedPicker::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    auto* row = static_cast<QBoxLayout*>(layout());
    for (int i = 0; i < int(buttons.size()); ++i)
        row->setStretch(i, buttons[std::size_t(i)]->sizeHint().width());
    const QBoxLayout::Direction direction =
        width() >= rowWidth() ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (row->direction() != direction)
        row->setDirection(direction);
}

} // namespace morvane
