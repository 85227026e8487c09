#pragma once

#include "export/SegmentRowDelegate.h"

#include <QListView>

class QMimeData;

namespace morvane {

class EditorViewModel;
class SegmentListModel;
class SegmentNameField;

// The rows of the fragments page: a list view over SegmentListModel that draws only the rows on
// screen. It is as tall as its rows, so the inspector's column scrolls it with the rest of the
// page. A click on a row's play button selects the fragment, on its name or pencil opens the name
// editor, on "Только звук" switches it, on the cross removes the fragment; the handle drags the
// fragment's id as text and every row takes drops of it; the context menu moves a row up or
// down. Tab reaches the list: the arrow keys move between rows, Space or Return selects the
// row's fragment, F2 renames it; assistive tools see one item a row whose actions are the row's
// parts and the context menu's entries. Nothing reacts while the editor is busy.
class SegmentListView : public QListView {
    Q_OBJECT
public:
    explicit SegmentListView(EditorViewModel& model, QWidget* parent = nullptr);

    SegmentListModel& rows() { return *list; }
    // Where a part of a row lies in the view's viewport.
    QRect partRect(int row, SegmentRowDelegate::Part part);
    // The open name editor of a row; none while its name is not being edited.
    SegmentNameField* nameField(int row) const;
    // Takes a dropped payload onto a row: false while busy, without text, for text that is not a
    // known fragment's id; otherwise moves that fragment onto the row's place.
    bool handleDrop(const QMimeData& data, int row);
    // The "Выше" and "Ниже" entries of a row's context menu: enabled state, and their commands.
    bool canMoveUp(int row) const;
    bool canMoveDown(int row) const;
    void moveUp(int row);
    void moveDown(int row);
    // What a click on a row's parts does, also for the keyboard and assistive tools; nothing
    // while the editor is busy.
    bool isSelectedRow(int row) const;
    bool canChangeAudioOnly(int row) const;
    void selectRow(int row);
    void renameRow(int row);
    void switchAudioOnly(int row);
    void removeRow(int row);

protected:
    void updateGeometries() override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    SegmentRowDelegate::Part partAt(const QPoint& point, int row);
    void startDrag(int row);

    EditorViewModel& model;
    SegmentListModel* list;
    SegmentRowDelegate* rowDelegate;
    // The part a press landed on; a click acts when the release lands on the same part.
    SegmentRowDelegate::Part pressed = SegmentRowDelegate::Part::none;
    int pressedRow = -1;
};

} // namespace morvane
