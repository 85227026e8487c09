#pragma once

#include <QUuid>
#include <QWidget>

class QLineEdit;
class QToolButton;

namespace morvane {

class EditorViewModel;

// The inline editor of a fragment's name in its row: saves while the user types (one undo
// step for the whole renaming, through the model's renaming mark), shows the stored name again
// when editing ends, and follows outside changes (undo, redo, loading) unless the user is
// typing in it.
class SegmentNameField : public QWidget {
    Q_OBJECT
public:
    SegmentNameField(EditorViewModel& model, QUuid segmentID, QString name,
                     QWidget* parent = nullptr);
    ~SegmentNameField() override;

    // The fragment's stored name as the row passes it in.
    void setSegmentName(const QString& name);
    QLineEdit& field() { return *edit; }
    QToolButton& pencil() { return *button; }

private:
    void typed(const QString& text);
    void finish();

    EditorViewModel& model;
    QUuid id;
    QString storedName;
    QLineEdit* edit;
    QToolButton* button;
};

} // namespace morvane
