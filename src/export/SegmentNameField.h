#pragma once

#include <QLineEdit>
#include <QUuid>

namespace morvane {

class EditorViewModel;

// The editor of a fragment's name in its row of the fragments page, open while the name is
// edited: it stores the name while the user types (one undo step for the whole renaming, through
// the model's renaming mark), shows the stored name again when editing ends (Return, Escape or
// any loss of focus), follows outside changes (undo, redo) unless the user is typing in it, and
// ends a renaming in progress when it goes away. It acts through its own event handlers only, so
// nothing of it runs once its destruction has begun.
class SegmentNameField : public QLineEdit {
    Q_OBJECT
public:
    SegmentNameField(EditorViewModel& model, QUuid segmentID, const QString& name,
                     QWidget* parent = nullptr);
    ~SegmentNameField() override;

    // The fragment's stored name as the list passes it in.
    void setSegmentName(const QString& name);

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void finish();

    EditorViewModel& model;
    QUuid id;
    QString storedName;
};

} // namespace morvane
