/*
 * Lays out a vertical strip of section buttons that scrolls when the window is too low, and
 * follows both the model's active section and the pointer. setSections() rebuilds the buttons and
 * then runs layoutRail() for the geometry and refresh() for the highlighting. Enter and Leave
 * events reach updateRailHover() through an event filter; it keeps the hovered section and starts
 * the timer that ends in showTooltip(). A click only tells the model, so the new highlight appears
 * with the next refresh().
 */
#include "app/ToolRail.h"

#include "controls/EditorTheme.h"
#include "controls/SymbolIcons.h"
#include "editor/EditorViewModel.h"
#include "insertion/views/EditorInsertionButton.h"

#include <QEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace morvane {

namespace {

constexpr int buttonSize = 32;
constexpr int spacing = 6;
constexpr int railWidth = 42;

QString hex(const QColor& color) {
    return color.name(QColor::HexArgb);
}

} // namespace

ToolRail::ToolRail(EditorViewModel& model, InsertionMenuEditing& insertionMenu, QWidget* parent)
    : QWidget(parent), model(model) {
    setObjectName(QStringLiteral("sectionNavigation"));
    setAccessibleName(QStringLiteral("Разделы меню"));
    setFixedWidth(52);
    rail = new QWidget(this);
    rail->setObjectName(QStringLiteral("rail"));
    rail->setAttribute(Qt::WA_StyledBackground);
    rail->setStyleSheet(
        QStringLiteral("#rail { background: %1; border: 1px solid %2; "
                       "border-radius: 15px; }")
            .arg(hex(EditorTheme::raised()), hex(QColor(255, 255, 255, int(0.1 * 255)))));
    scroll = new QScrollArea(rail);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget "
                                         "{ background: transparent; }"));
    // Created without a parent because setWidget() below hands it to the scroll area, which then
    // owns it.
    content = new QWidget;
    insertion =
        new EditorInsertionButton(model, insertionMenu, EditorInsertionLocation::rail, content);
    column = new QVBoxLayout(content);
    column->setSpacing(spacing);
    column->setContentsMargins(5, 5, 5, 5);
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);

    // The scroll hints are children of the rail, not of the scrolled content, so they stay in
    // place while the buttons move. A click jumps straight to the end of the range in its
    // direction.
    const auto hint = [this](const QString& symbol, const QString& label, bool top) {
        auto* button = new QToolButton(rail);
        button->setObjectName(top ? QStringLiteral("railUp") : QStringLiteral("railDown"));
        button->setAccessibleName(label);
        button->setToolTip(label);
        button->setAutoRaise(true);
        button->setFixedSize(36, 16);
        button->setIcon(QIcon(SymbolIcons::pixmap(symbol, QSizeF(9, 9), EditorTheme::accent(), 2)));
        connect(button, &QToolButton::clicked, this, [this, top] {
            QScrollBar* bar = scroll->verticalScrollBar();
            bar->setValue(top ? bar->minimum() : bar->maximum());
        });
        return button;
    };
    upHint =
        hint(QStringLiteral("chevron.up"), QStringLiteral("Показать верхние инструменты"), true);
    downHint = hint(QStringLiteral("chevron.down"),
                    QStringLiteral("Показать остальные инструменты"), false);

    tooltipLabel = new QLabel;
    tooltipLabel->setObjectName(QStringLiteral("railTooltip"));
    // A window of its own, so the label can stand outside the narrow rail without being clipped.
    // It lets mouse events through so that it does not take the pointer from the button it
    // describes.
    tooltipLabel->setWindowFlags(Qt::ToolTip);
    tooltipLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    tooltipLabel->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border: 1px "
                                               "solid %3; border-radius: 6px; padding: 6px 9px; }")
                                    .arg(hex(EditorTheme::primary()), hex(EditorTheme::raised()),
                                         hex(QColor(255, 255, 255, int(0.12 * 255)))));
    QFont font = tooltipLabel->font();
    font.setPointSizeF(11);
    tooltipLabel->setFont(font);
    tooltipTimer = new QTimer(this);
    tooltipTimer->setSingleShot(true);
    tooltipTimer->setInterval(250);
    connect(tooltipTimer, &QTimer::timeout, this, &ToolRail::showTooltip);
    // Starting from the current key keeps the first refresh() from scrolling unless the active
    // section has changed since.
    lastKey = model.activeInspectorKey;
}

// Three buttons need 32 * 3 + 6 * 2 + 10 = 118. The max() keeps a count of zero from subtracting a
// gap, leaving the 10 of margins.
int ToolRail::naturalHeight(int count) {
    return buttonSize * count + spacing * std::max(0, count - 1) + 10;
}

// With a natural height of 118, an available 117 still counts as fitting (118 < 118 is false),
// while 116 overflows (117 < 118). The tolerance keeps the hints from appearing over a single
// point.
bool ToolRail::overflows(int available, int count) {
    const int height = std::min(naturalHeight(count), std::max(1, available));
    return height + 1 < naturalHeight(count);
}

// Deleting a button also takes it out of the layout. The loop over takeAt() frees only layout
// items, not widgets, so the insertion button survives and can be added again.
void ToolRail::setSections(const std::vector<InspectorSection>& list) {
    for (auto& [section, button] : buttons)
        delete button;
    buttons.clear();
    railSections = list;
    // The layout is laid anew: the buttons, with the insertion "+" after the first, then one
    // stretch.
    while (QLayoutItem* item = column->takeAt(0))
        delete item;
    for (InspectorSection section : railSections) {
        auto* button = new QToolButton(content);
        button->setObjectName(QStringLiteral("rail-") + InspectorSections::rawValue(section));
        button->setFixedSize(buttonSize, buttonSize);
        button->setAutoRaise(true);
        button->setAccessibleName(QStringLiteral("Перейти к разделу «") +
                                  InspectorSections::title(section) + QStringLiteral("»"));
        button->installEventFilter(this);
        connect(button, &QToolButton::clicked, this,
                [this, section] { model.showInspectorSection(section); });
        column->addWidget(button, 0, Qt::AlignHCenter);
        buttons[section] = button;
        // The count is 1 only right after the first section button, so the insertion button lands
        // second. With no sections the loop never runs, and the check after it adds the button
        // alone.
        if (column->count() == 1)
            column->addWidget(insertion, 0, Qt::AlignHCenter);
    }
    if (railSections.empty())
        column->addWidget(insertion, 0, Qt::AlignHCenter);
    column->addStretch(1);
    layoutRail();
    refresh();
}

// Null for a section without a button; callers have to check.
QToolButton* ToolRail::button(InspectorSection section) const {
    const auto found = buttons.find(section);
    return found == buttons.end() ? nullptr : found->second;
}

void ToolRail::refresh() {
    InspectorSection current = model.activeInspectorKey;
    // The range section is shown as part of the file section, so the file button lights up for
    // both.
    if (current == InspectorSection::range)
        current = InspectorSection::file;
    for (auto& [section, button] : buttons) {
        const bool isCurrent = section == current;
        const bool highlighted = isCurrent || hovered == section;
        button->setIcon(QIcon(SymbolIcons::pixmap(
            InspectorSections::icon(section), QSizeF(16, 16),
            highlighted ? EditorTheme::accent() : EditorTheme::secondary(), 2)));
        button->setStyleSheet(
            highlighted ? QStringLiteral("QToolButton { background: %1; border-radius: 9px; }")
                              .arg(hex(EditorTheme::withOpacity(EditorTheme::accent(), 0.12)))
                        : QStringLiteral("QToolButton { background: transparent; border: none; }"));
        button->setProperty("selected", isCurrent);
    }
    // Scrolling happens only when the active section has changed. refresh() also runs on each
    // hover change, and scrolling every time would undo the user's own scrolling.
    if (lastKey != model.activeInspectorKey.get()) {
        lastKey = model.activeInspectorKey;
        // Sections without a button of their own are reached through the insertion "+".
        const bool inserted = lastKey == InspectorSection::text ||
                              lastKey == InspectorSection::audio ||
                              lastKey == InspectorSection::media;
        // A margin of half the viewport brings the target near the middle rather than just inside
        // the edge. A section with neither kind of button leaves the position alone.
        if (QWidget* target = inserted ? static_cast<QWidget*>(insertion) : button(lastKey))
            scroll->ensureWidgetVisible(target, 0, scroll->height() / 2);
    }
}

void ToolRail::layoutRail() {
    // The section buttons and the insertion "+".
    const int count = int(railSections.size()) + 1;
    // The rail starts 10 below the top, so that much is taken off; the floor of 1 keeps the height
    // positive in a very low window.
    const int available = std::max(1, height() - 10);
    const int railHeight = std::min(naturalHeight(count), available);
    const bool overflow = overflows(available, count);
    rail->setGeometry(5, 10, railWidth, railHeight);
    // When overflowing, the margins grow from 5 to 18 so that the first and last buttons can
    // scroll clear of the hints, which are 16 high and sit 1 from the edge (1 + 16 = 17).
    column->setContentsMargins(5, overflow ? 18 : 5, 5, overflow ? 18 : 5);
    scroll->setGeometry(0, 0, railWidth, railHeight);
    upHint->setVisible(overflow);
    downHint->setVisible(overflow);
    upHint->move((railWidth - 36) / 2, 1);
    downHint->move((railWidth - 36) / 2, railHeight - 17);
    // The scroll area covers the whole rail, so the hints must be raised above it to be seen and
    // clicked.
    upHint->raise();
    downHint->raise();
}

void ToolRail::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutRail();
}

// The tooltip is a separate window and would not vanish along with the rail, so it is hidden here,
// and the pending timer and hover state are cleared with it.
void ToolRail::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    tooltipTimer->stop();
    tooltip.reset();
    hovered.reset();
    tooltipLabel->hide();
}

bool ToolRail::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
        for (auto& [section, button] : buttons)
            if (button == watched)
                updateRailHover(section, event->type() == QEvent::Enter);
    }
    // The events are only observed: passing them to the base class lets the button handle them as
    // usual.
    return QWidget::eventFilter(watched, event);
}

void ToolRail::updateRailHover(InspectorSection section, bool hovering) {
    if (hovering) {
        hovered = section;
        tooltip.reset();
        tooltipLabel->hide();
        // start() restarts a running timer, so the quarter second is counted anew for each button
        // entered.
        tooltipTimer->start();
    } else if (hovered == section) {
        // Reached only when the button being left is still the hovered one, so a Leave that comes
        // after the next button's Enter does not wipe the newer state.
        hovered.reset();
        tooltip.reset();
        tooltipLabel->hide();
        tooltipTimer->stop();
    }
    refresh();
}

void ToolRail::showTooltip() {
    if (!hovered)
        return;
    tooltip = hovered;
    QToolButton* anchor = button(*tooltip);
    if (!anchor || !anchor->isVisible())
        return;
    tooltipLabel->setText(InspectorSections::title(*tooltip));
    tooltipLabel->adjustSize();
    const QPoint centre = anchor->mapToGlobal(QPoint(0, anchor->height() / 2));
    // Placed to the left of the button with a gap of 10 and centred on its height: a button at x =
    // 1000 and a label 120 wide give x = 870.
    tooltipLabel->move(centre.x() - 10 - tooltipLabel->width(),
                       centre.y() - tooltipLabel->height() / 2);
    tooltipLabel->show();
}

} // namespace morvane
