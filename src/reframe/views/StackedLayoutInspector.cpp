/*
 * Shows a stacked layout in a picker and two cards of controls, and sends the user's changes to
 * the vertical editing object. Values come in through showLayout, which stores the layout and
 * fills the controls while isShowing is raised. Changes go out along two ways: the card controls
 * edit the layout in force through change(), while the picker and the reset start from the layout
 * last shown. The controls do not update the stored layout themselves; it changes when the host
 * calls showLayout again.
 */
#include "reframe/views/StackedLayoutInspector.h"

#include "controls/EditorTheme.h"
#include "controls/FilledValueControl.h"
#include "controls/PairedIconValueControl.h"
#include "controls/SymbolIcons.h"
#include "editor/EditorViewModel.h"
#include "reframe/editing/VerticalReframeEditing.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace morvane {

namespace {

QLabel* smallLabel(const QString& text, int pixelSize, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    return label;
}

} // namespace

StackedLayoutInspector::StackedLayoutInspector(EditorViewModel& model,
                                               const ReframeComponents& reframeComponents,
                                               QWidget* parent)
    : QWidget(parent), model(model), reframe(reframeComponents), picker(new QComboBox(this)) {
    setObjectName(QStringLiteral("stackedLayoutInspector"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* pickerRow = new QHBoxLayout;
    pickerRow->addWidget(smallLabel(QStringLiteral("Сверху"), 11, this));
    // The item data is the value for leftOnTop. The order matters too: showLayout selects index 0
    // for true and 1 for false.
    picker->addItem(QStringLiteral("Левая половина"), true);
    picker->addItem(QStringLiteral("Правая половина"), false);
    QFont pickerFont = picker->font();
    pickerFont.setPixelSize(11);
    picker->setFont(pickerFont);
    pickerRow->addWidget(picker, 1);
    column->addLayout(pickerRow);
    // The activated signal comes only from a choice by the user, not from setCurrentIndex, so
    // showing a layout does not set off an edit here.
    connect(picker, &QComboBox::activated, this, [this](int index) {
        StackedLayout changed = layout;
        changed.leftOnTop = picker->itemData(index).toBool();
        this->reframe.vertical.setStackedLayout(changed);
    });

    column->addWidget(makeCard(true));
    column->addWidget(makeCard(false));

    QLabel* help = smallLabel(
        QStringLiteral("Перетаскивайте каждый блок в предпросмотре или меняйте значения "
                       "перетаскиванием иконок. Сдвиг к центру обрезается по стыку; половины не "
                       "перекрывают друг друга. Масштаб помогает убрать пустые края."),
        10, this);
    help->setWordWrap(true);
    QPalette palette = help->palette();
    palette.setColor(QPalette::WindowText, EditorTheme::secondary());
    help->setPalette(palette);
    column->addWidget(help);

    model.subscribe({Topic::document}, this, [this] { refresh(); });
    // Needs both cards to exist, as it reaches their controls through pointers that makeCard fills
    // in. Until the host hands over a layout, the default one is shown.
    showLayout(layout);
}

// Builds the card of one block and, at its end, stores its two controls in the members that
// position() and zoom() dereference. The callbacks capture isTop, so the same code serves both
// blocks.
QWidget* StackedLayoutInspector::makeCard(bool isTop) {
    auto* card = new QWidget(this);
    card->setObjectName(isTop ? QStringLiteral("topBlockCard") : QStringLiteral("bottomBlockCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    // The rule names this card's own object name, so the background and rounding do not spread to
    // the controls inside.
    card->setStyleSheet(QStringLiteral("#%1 { background: %2; border-radius: 8px; }")
                            .arg(card->objectName(), EditorTheme::raised().name()));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(9);

    const QString title = isTop ? QStringLiteral("Верхний блок") : QStringLiteral("Нижний блок");
    auto* header = new QHBoxLayout;
    auto* icon = new QLabel(card);
    icon->setPixmap(SymbolIcons::pixmap(isTop ? QStringLiteral("rectangle.tophalf.filled")
                                              : QStringLiteral("rectangle.bottomhalf.filled"),
                                        QSizeF(12, 12), EditorTheme::accent(),
                                        devicePixelRatioF()));
    header->addWidget(icon);
    QLabel* label = smallLabel(title, 11, card);
    QFont font = label->font();
    font.setWeight(QFont::Medium);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, EditorTheme::accent());
    label->setPalette(palette);
    header->addWidget(label);
    header->addStretch(1);
    auto* reset = new QToolButton(card);
    reset->setAutoRaise(true);
    SymbolIcons::setButtonIcon(*reset, QStringLiteral("arrow.counterclockwise"), QSizeF(12, 12),
                               EditorTheme::secondary());
    reset->setToolTip(QStringLiteral("Сбросить положение и масштаб этого блока"));
    reset->setAccessibleName(reset->toolTip());
    connect(reset, &QToolButton::clicked, this, [this, isTop] { resetBlock(isTop); });
    header->addWidget(reset);
    column->addLayout(header);

    PairedIconValueControl::Parameters pair;
    pair.title = QStringLiteral("Положение");
    pair.firstTitle = QStringLiteral("По горизонтали");
    pair.firstSymbol = QStringLiteral("arrow.left.and.right");
    // The horizontal shift goes both ways from 0, while the shift toward the centre below runs
    // from 0 to 1 and so cannot move away from the seam.
    pair.firstLower = -1;
    pair.firstUpper = 1;
    pair.secondTitle = QStringLiteral("К центру");
    // The centre lies below the top block and above the bottom one, so the arrow points down on
    // the first card and up on the second.
    pair.secondSymbol =
        isTop ? QStringLiteral("arrow.down.to.line") : QStringLiteral("arrow.up.to.line");
    pair.secondLower = 0;
    pair.secondUpper = 1;
    auto* position = new PairedIconValueControl(pair, card);
    // Passes the start and the end of a drag to editing(), so the changes between them belong to
    // one adjustment.
    position->onEditingChanged = [this](bool begins) { editing(begins); };
    // Writes a single field. The block's other values come from the layout in force, not from what
    // the neighbouring controls show.
    position->onFirstChange = [this, isTop](double value) {
        change(isTop, [value](StackedPanel& panel) { panel.horizontal = value; });
    };
    position->onSecondChange = [this, isTop](double value) {
        change(isTop, [value](StackedPanel& panel) { panel.inward = value; });
    };
    column->addWidget(position);

    FilledValueControl::Parameters zoomParameters;
    zoomParameters.title = QStringLiteral("Масштаб");
    zoomParameters.value = 1;
    // The layout stores zoom as a factor from 1 to 3. With the scale of 100 and the percent unit
    // this stands for 100 to 300 %, and the step of 0.01 for 1 %.
    zoomParameters.lower = 1;
    zoomParameters.upper = 3;
    zoomParameters.step = 0.01;
    zoomParameters.symbol = QStringLiteral("plus.magnifyingglass");
    zoomParameters.unit = QStringLiteral("%");
    zoomParameters.scale = 100;
    auto* zoomControl = new FilledValueControl(zoomParameters, card);
    zoomControl->setAccessibleName(title + QStringLiteral(" · Масштаб"));
    zoomControl->onEditingChanged = [this](bool begins) { editing(begins); };
    zoomControl->onChange = [this, isTop](double value) {
        change(isTop, [value](StackedPanel& panel) { panel.zoom = value; });
    };
    column->addWidget(zoomControl);

    (isTop ? topPosition : bottomPosition) = position;
    (isTop ? topZoom : bottomZoom) = zoomControl;
    return card;
}

// Fills the controls from the given layout and keeps a copy for the picker and the reset. Setting
// a control's value may call its change callback; while isShowing is true, change() drops such
// calls, so that displaying a layout is not taken for an edit.
void StackedLayoutInspector::showLayout(const StackedLayout& shown) {
    layout = shown;
    isShowing = true;
    picker->setCurrentIndex(layout.leftOnTop ? 0 : 1);
    for (const bool isTop : {true, false}) {
        const StackedPanel& panel = layout.panel(isTop);
        // Takes the control's present parameters and replaces just the two values, which keeps the
        // titles, symbols and ranges set in makeCard.
        PairedIconValueControl::Parameters pair = position(isTop).parameters();
        pair.first = panel.horizontal;
        pair.second = panel.inward;
        position(isTop).setParameters(pair);
        zoom(isTop).setValue(panel.zoom);
    }
    isShowing = false;
    refresh();
}

void StackedLayoutInspector::refresh() {
    setEnabled(!model.selectionAudioOnly);
}

// The begin and end calls have to come in pairs; the controls report true when an edit starts and
// false when it is over.
void StackedLayoutInspector::editing(bool begins) {
    VerticalReframeEditing& vertical = reframe.vertical;
    if (begins)
        vertical.beginStackedAdjustment();
    else
        vertical.endStackedAdjustment();
}

// Takes a fresh copy of the layout in force, lets the edit alter one block of it and sends the
// whole layout back. For a horizontal value of 0.4 on the top card, only top.horizontal becomes
// 0.4; the bottom block and leftOnTop go back as they were.
void StackedLayoutInspector::change(bool isTop, const std::function<void(StackedPanel&)>& edit) {
    if (isShowing)
        return;
    VerticalReframeEditing& vertical = reframe.vertical;
    std::optional<StackedLayout> changed = vertical.editedStackedLayout();
    // Without a stacked layout to edit, the change is dropped.
    if (!changed)
        return;
    // The edit gets a reference into the local copy, so nothing reaches the editor before the call
    // below.
    edit(isTop ? changed->top : changed->bottom);
    vertical.setStackedLayout(*changed);
}

// A default StackedPanel replaces this block's values, while the other block and the order of the
// halves stay as last shown. The controls are not touched here; they follow when the host shows
// the new layout.
void StackedLayoutInspector::resetBlock(bool isTop) {
    StackedLayout changed = layout;
    (isTop ? changed.top : changed.bottom) = StackedPanel{};
    reframe.vertical.setStackedLayout(changed);
}

} // namespace morvane
