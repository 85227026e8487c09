#pragma once

#include "document/ClipSegment.h"

#include <QFrame>

class QCheckBox;
class QLabel;
class QMimeData;
class QToolButton;

namespace morvane {

class EditorViewModel;
class SegmentNameField;

// One row of the fragments page: the drag handle with the position, the play button, the name
// field, the range, the 9:16 and subtitle badges, "Только звук", the fragment's export refusal
// and the delete button. Reordering: rows drag the fragment's id as text and take drops of it.
class SegmentRowView : public QFrame {
    Q_OBJECT
public:
    SegmentRowView(EditorViewModel& model, const ClipSegment& segment, QWidget* parent = nullptr);

    const QUuid& segmentID() const { return id; }
    // Shows the fragment at `index` (0-based) of the list.
    void refresh(const ClipSegment& segment, int index);
    // Takes a dropped payload: false while busy, without text, for text that is not a known
    // fragment's id; otherwise moves that fragment onto this row's place.
    bool handleDrop(const QMimeData& data);
    // The "Выше" and "Ниже" entries of the context menu: enabled state, and their commands.
    bool canMoveUp() const;
    bool canMoveDown() const;
    void moveUp();
    void moveDown();

    SegmentNameField& nameField() { return *name; }
    QCheckBox& audioOnlyBox() { return *audioOnly; }
    QToolButton& playButton() { return *play; }
    QToolButton& deleteButton() { return *remove; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showRange();

    EditorViewModel& model;
    QUuid id;
    int position = 0;
    QLabel* handle;
    QLabel* number;
    QToolButton* play;
    SegmentNameField* name;
    QLabel* range;
    QString rangeText;
    QWidget* trackingBadge;
    QWidget* halvesBadge;
    QWidget* subtitlesBadge;
    QCheckBox* audioOnly;
    QLabel* issue;
    QToolButton* remove;
};

} // namespace morvane
