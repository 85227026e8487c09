/*
 * Builds a small form and sends both ways of saving, the button and Return in the field, through
 * one method that checks the length, calls the owner's callback and closes. The same check sets
 * the button's state on each edit, so the two agree. Closing destroys the object, so one popover
 * serves one rename.
 */
#include "timeline/views/SpanRenamePopover.h"

#include "controls/EditorTheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace morvane {

SpanRenamePopover::SpanRenamePopover(const QString& name, const QString& placeholder,
                                     QWidget* parent)
    : QFrame(parent, Qt::Popup) {
    // A click outside closes a Qt::Popup window too, and that deletes it as well, so its pointer
    // must not be used after any close.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("spanRenamePopover"));
    setAccessibleName(QStringLiteral("Название фрагмента"));
    setFixedWidth(300);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("Название фрагмента"), this);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    column->addWidget(title);
    nameField = new QLineEdit(name, this);
    nameField->setObjectName(QStringLiteral("spanRename.field"));
    nameField->setAccessibleName(QStringLiteral("Название фрагмента"));
    nameField->setPlaceholderText(placeholder);
    column->addWidget(nameField);
    auto* caption = new QLabel(QStringLiteral("Пустое имя вернёт автоматическое название."), this);
    QPalette secondary = caption->palette();
    secondary.setColor(QPalette::WindowText, EditorTheme::secondary());
    caption->setPalette(secondary);
    column->addWidget(caption);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(QStringLiteral("spanRename.cancel"));
    save = new QPushButton(QStringLiteral("Сохранить"), this);
    save->setObjectName(QStringLiteral("spanRename.save"));
    save->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    column->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    connect(save, &QPushButton::clicked, this, &SpanRenamePopover::commit);
    connect(nameField, &QLineEdit::returnPressed, this, &SpanRenamePopover::commit);
    connect(nameField, &QLineEdit::textChanged, this, [this] { save->setEnabled(fits()); });
    // The field got its first text before the connection above, so no signal sets the button for
    // the stored name.
    save->setEnabled(fits());
    nameField->setFocus();
}

// Trimming affects the count alone: 160 letters between two spaces pass, and the callback gets all
// 162 characters.
bool SpanRenamePopover::fits() const {
    return nameField->text().trimmed().size() <= nameLimit;
}

void SpanRenamePopover::commit() {
    // Return arrives here even while the button is disabled, so the length is checked again; a
    // name too long leaves the popover open.
    if (!fits())
        return;
    if (onCommit)
        onCommit(nameField->text());
    close();
}

} // namespace morvane
