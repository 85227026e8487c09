/*
 * Writes each user edit of the text straight to the editor model and puts the stored name back
 * when editing ends. Typing marks the fragment as being renamed, and finish() or the destructor
 * clears that mark.
 */
#include "export/SegmentNameField.h"

#include "document/ClipSegment.h"
#include "editor/EditorViewModel.h"

#include <QKeyEvent>

namespace morvane {

SegmentNameField::SegmentNameField(EditorViewModel& model, QUuid segmentID, const QString& name,
                                   QWidget* parent)
    : QLineEdit(name, parent), model(model), id(segmentID), storedName(name) {
    setObjectName(QStringLiteral("segmentName"));
    setPlaceholderText(QStringLiteral("Название фрагмента"));
    setToolTip(QStringLiteral("Имя сохраняется при вводе и используется для файла при экспорте."));
    setAccessibleName(QStringLiteral("Название фрагмента · ") + name);
    setFrame(false);
    // textEdited fires for user input only, so the setText() calls below never start a renaming.
    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
        this->model.beginSegmentRename(id);
        this->model.renameSegment(id, text);
    });
}

// The check keeps a field that goes away from ending the renaming of another fragment.
SegmentNameField::~SegmentNameField() {
    if (model.isRenamingSegment(id))
        model.endSegmentRename();
}

void SegmentNameField::setSegmentName(const QString& name) {
    storedName = name;
    setAccessibleName(QStringLiteral("Название фрагмента · ") + name);
    // The user's own typing is not replaced by its trimmed echo.
    if (hasFocus() && model.isRenamingSegment(id))
        return;
    if (text() != name)
        setText(name);
}

// Reads the name from the model, which may differ from the typed text; if the fragment is gone,
// the last known name stays.
void SegmentNameField::finish() {
    for (const ClipSegment& segment : model.segments.get())
        if (segment.id == id)
            storedName = segment.name;
    if (text() != storedName)
        setText(storedName);
    model.endSegmentRename();
}

void SegmentNameField::focusOutEvent(QFocusEvent* event) {
    finish();
    QLineEdit::focusOutEvent(event);
}

void SegmentNameField::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape)
        finish();
    QLineEdit::keyPressEvent(event);
}

} // namespace morvane
