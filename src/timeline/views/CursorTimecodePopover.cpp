/*
 * Takes one timecode as text and hands it to the caller's onGo, which alone decides whether it is
 * acceptable. The constructor builds the layout once; Return and the button both lead to go(),
 * which either closes the popup or swaps the note for the refusal message. The two state queries
 * read the labels' own hidden flags, so no separate state is kept.
 */
#include "timeline/views/CursorTimecodePopover.h"

#include "controls/EditorTheme.h"
#include "timeline/views/TimelineLabelGeometry.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace morvane {

CursorTimecodePopover::CursorTimecodePopover(const QString& title, const QString& time,
                                             const QString& note, QWidget* parent)
    : QFrame(parent, Qt::Popup) {
    // Closing also deletes the object, so it must be created with new, and no pointer to it may be
    // used after it has closed.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("cursorTimecodePopover"));
    setAccessibleName(title);
    setFixedWidth(260);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    auto* heading = new QLabel(title, this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    column->addWidget(heading);
    auto* row = new QHBoxLayout;
    timeField = new QLineEdit(time, this);
    timeField->setObjectName(QStringLiteral("cursorTimecode.field"));
    timeField->setAccessibleName(title);
    timeField->setPlaceholderText(QStringLiteral("ЧЧ:ММ:СС.мс"));
    timeField->setFont(TimelineLabelGeometry::interfaceFont(11, QFont::Normal, true));
    auto* button = new QPushButton(QStringLiteral("Перейти"), this);
    button->setObjectName(QStringLiteral("cursorTimecode.go"));
    row->addWidget(timeField);
    row->addWidget(button);
    column->addLayout(row);
    message = new QLabel(QStringLiteral("Введите время в пределах монтажа."), this);
    QPalette orange = message->palette();
    orange.setColor(QPalette::WindowText, QColor(255, 165, 0));
    message->setPalette(orange);
    message->hide();
    column->addWidget(message);
    noteLabel = new QLabel(note, this);
    QFont caption = noteLabel->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    noteLabel->setFont(caption);
    QPalette secondary = noteLabel->palette();
    secondary.setColor(QPalette::WindowText, EditorTheme::secondary());
    noteLabel->setPalette(secondary);
    noteLabel->setVisible(!note.isEmpty());
    column->addWidget(noteLabel);
    connect(button, &QPushButton::clicked, this, &CursorTimecodePopover::go);
    connect(timeField, &QLineEdit::returnPressed, this, &CursorTimecodePopover::go);
    timeField->selectAll();
    timeField->setFocus();
}

bool CursorTimecodePopover::showsInvalidMessage() const {
    // isHidden() follows the explicit hide() and show() on the label, so the answer holds even
    // before the popup is on screen, when isVisible() would still be false.
    return !message->isHidden();
}

QString CursorTimecodePopover::shownNote() const {
    return noteLabel->isHidden() ? QString() : noteLabel->text();
}

void CursorTimecodePopover::go() {
    // An unset onGo counts as a refusal. After a refusal the message stays until the popup closes,
    // since nothing hides it again.
    if (onGo && onGo(timeField->text())) {
        close();
        return;
    }
    noteLabel->hide();
    message->show();
}

} // namespace morvane
