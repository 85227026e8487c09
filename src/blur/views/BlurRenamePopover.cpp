/*
 * Builds and runs the small popup in which a region's name is typed. `present` fills the field,
 * places the popup beside a row and shows it; from there it ends in one of two ways. A save or a
 * dismissal by the owner hides it with `quiet` set, and a save then hands on the text. Any other
 * hide reaches `hideEvent` with `quiet` clear and is reported through `closed`, so the owner hears
 * of a save or a cancellation, but not of its own dismissal.
 */
#include "blur/views/BlurRenamePopover.h"

#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace morvane {

BlurRenamePopover::BlurRenamePopover(QWidget* parent) : QFrame(parent, Qt::Popup) {
    setObjectName(QStringLiteral("blur.renamePopover"));
    setAccessibleName(QStringLiteral("Название области"));
    setFixedWidth(280);
    setAttribute(Qt::WA_StyledBackground);
    // The dot in the object name is escaped, since a bare one would be read as selector syntax.
    setStyleSheet(QStringLiteral("#blur\\.renamePopover { background: %1; border: 1px solid %2; "
                                 "border-radius: 8px; }")
                      .arg(EditorTheme::surface().name(QColor::HexArgb),
                           EditorTheme::line().name(QColor::HexArgb)));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("Название области"), this);
    title->setFont(ExportViewStyle::font(13, QFont::DemiBold));
    column->addWidget(title);
    nameField = new QLineEdit(this);
    nameField->setObjectName(QStringLiteral("blur.renameField"));
    nameField->setAccessibleName(QStringLiteral("Название области"));
    connect(nameField, &QLineEdit::returnPressed, this, &BlurRenamePopover::save);
    column->addWidget(nameField);
    column->addWidget(
        ExportViewStyle::note(QStringLiteral("Пустое имя вернёт стандартное название."), 10, this));
    auto* buttons = new QHBoxLayout;
    cancelling = new QPushButton(QStringLiteral("Отмена"), this);
    cancelling->setObjectName(QStringLiteral("blur.renameCancel"));
    connect(cancelling, &QPushButton::clicked, this, [this] { hide(); });
    buttons->addWidget(cancelling);
    buttons->addStretch(1);
    saving = new QPushButton(QStringLiteral("Сохранить"), this);
    saving->setObjectName(QStringLiteral("blur.renameSave"));
    saving->setDefault(true);
    connect(saving, &QPushButton::clicked, this, &BlurRenamePopover::save);
    buttons->addWidget(saving);
    column->addLayout(buttons);
}

void BlurRenamePopover::present(const QString& name, const QString& placeholder, QWidget& row) {
    nameField->setText(name);
    nameField->setPlaceholderText(placeholder);
    // Sizes the popup first, as the placing below uses its width and height.
    adjustSize();
    // Beside the row's trailing edge; on its leading side when the screen ends there, and
    // always inside the screen.
    const QPoint topLeft = row.mapToGlobal(QPoint(0, 0));
    // With a row 200 wide at x 1000 the popup starts at 1204 and would end at 1484; if the screen
    // ends at 1439, it goes to 1000 − 280 − 4 = 716.
    QPoint at(topLeft.x() + row.width() + 4, topLeft.y() + (row.height() - height()) / 2);
    if (const QScreen* screen = row.screen()) {
        const QRect area = screen->availableGeometry();
        if (at.x() + width() > area.right())
            at.setX(topLeft.x() - width() - 4);
        // The inner maximum keeps the upper bound from falling below the lower one on a screen
        // smaller than the popup, which `std::clamp` does not allow.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - width())));
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - height())));
    }
    move(at);
    show();
    nameField->setFocus(Qt::PopupFocusReason);
}

void BlurRenamePopover::dismiss() {
    // `hide` runs `hideEvent` before it returns, so the flag is needed just for this call.
    quiet = true;
    hide();
    quiet = false;
}

void BlurRenamePopover::save() {
    if (!isVisible())
        return;
    // Closed before the rename runs: the redraw it causes finds the popover gone.
    const QString text = nameField->text();
    dismiss();
    if (saved)
        saved(text);
}

void BlurRenamePopover::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    if (!quiet && closed)
        closed();
}

} // namespace morvane
