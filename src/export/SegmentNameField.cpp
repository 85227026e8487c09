#include "export/SegmentNameField.h"

#include "controls/EditorTheme.h"
#include "controls/SymbolIcons.h"
#include "editor/EditorViewModel.h"
#include "export/ExportViewStyle.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

namespace morvane {

SegmentNameField::SegmentNameField(EditorViewModel& model, QUuid segmentID, QString name,
                                   QWidget* parent)
    : QWidget(parent), model(model), id(segmentID), storedName(std::move(name)) {
    setToolTip(QStringLiteral("Имя сохраняется при вводе и используется для файла при экспорте."));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    edit = new QLineEdit(storedName, this);
    edit->setObjectName(QStringLiteral("segmentName"));
    edit->setPlaceholderText(QStringLiteral("Название фрагмента"));
    edit->setFrame(false);
    edit->setFont(ExportViewStyle::font(12, QFont::Medium));
    edit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    edit->setAccessibleName(QStringLiteral("Название фрагмента · ") + storedName);
    button = new QToolButton(this);
    button->setObjectName(QStringLiteral("renameSegment"));
    button->setAutoRaise(true);
    button->setIcon(QIcon(
        SymbolIcons::pixmap(QStringLiteral("pencil"), QSizeF(11, 11), EditorTheme::accent(), 2)));
    button->setAccessibleName(QStringLiteral("Переименовать фрагмент · ") + storedName);
    row->addWidget(edit, 1);
    row->addWidget(button);
    connect(edit, &QLineEdit::textEdited, this, &SegmentNameField::typed);
    // Return and every loss of focus end the editing.
    connect(edit, &QLineEdit::editingFinished, this, &SegmentNameField::finish);
    connect(edit, &QLineEdit::returnPressed, this, [this] { edit->clearFocus(); });
    connect(button, &QToolButton::clicked, this, [this] { edit->setFocus(Qt::OtherFocusReason); });
}

SegmentNameField::~SegmentNameField() {
    if (model.isRenamingSegment(id))
        model.endSegmentRename();
}

void SegmentNameField::setSegmentName(const QString& name) {
    storedName = name;
    edit->setAccessibleName(QStringLiteral("Название фрагмента · ") + name);
    button->setAccessibleName(QStringLiteral("Переименовать фрагмент · ") + name);
    // The user's own typing is not replaced by its trimmed echo.
    if (edit->hasFocus() && model.isRenamingSegment(id))
        return;
    if (edit->text() != name)
        edit->setText(name);
}

void SegmentNameField::typed(const QString& text) {
    model.beginSegmentRename(id);
    model.renameSegment(id, text);
}

void SegmentNameField::finish() {
    for (const ClipSegment& segment : model.segments.get())
        if (segment.id == id)
            storedName = segment.name;
    if (edit->text() != storedName)
        edit->setText(storedName);
    model.endSegmentRename();
}

} // namespace morvane
