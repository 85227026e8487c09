#pragma once

#include "export/SegmentListModel.h"

#include <QFont>
#include <QStyledItemDelegate>

namespace morvane {

class EditorViewModel;

// Draws one row of the fragments page and tells where its parts are: the drag handle with the
// position, the play button, the name with its pencil, the range, the 9:16 and subtitle badges,
// "Только звук", the fragment's export refusal and the delete button, on a rounded card that is
// highlighted for the selected fragment and dimmed while the editor is busy. Only the name has a
// widget, and only while it is edited (SegmentNameField); every other part is painted, so a row
// costs nothing until it is on screen.
class SegmentRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class Part { none, handle, play, name, pencil, audioOnly, remove };

    explicit SegmentRowDelegate(QObject* parent = nullptr);

    // Where `part` of a row lies, for the row's rectangle in the view and the row's shape.
    QRect partRect(Part part, const QRect& row, const SegmentListModel::RowShape& shape) const;
    // The part at a point of the row, Part::none between them.
    Part partAt(const QPoint& point, const QRect& row,
                const SegmentListModel::RowShape& shape) const;
    // Whether "Только звук" can be changed: a chosen audio stream of the source, a fragment that
    // is already sound only, or added sound of its own inside its range.
    static bool canChangeAudioOnly(const EditorViewModel& model, const ClipSegment& segment);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    // Names are stored while the user types; the editor has nothing left to hand over.
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    struct Geometry;
    Geometry geometry(const QRect& row, const SegmentListModel::RowShape& shape) const;
    int issueHeight(const QString& text, int width) const;

    QFont nameFont;
    QFont smallFont;
    QFont monospaced;
};

} // namespace morvane
