#pragma once

#include "merge/MergeSource.h"

#include <QFrame>
#include <QPoint>
#include <QUuid>

#include <functional>

class QComboBox;
class QLabel;
class QMimeData;
class QToolButton;

namespace morvane {

class ElidedLabel;

// One video of the join list: the grip over its 1-based position, the file's name and facts,
// its sound choice, the arrows that move it and the button that removes it. The row is also a
// drag source (of its own id) and the drop target of another row's drag. It keeps no state of
// the list: `refresh` shows a source, and every control calls one of `Actions`.
class VideoMergeRow : public QFrame {
    Q_OBJECT
public:
    struct Actions {
        // A sound picked in the picker: a stream index, -1 for none.
        std::function<void(int streamIndex)> selectAudio;
        // An arrow: -1 up, +1 down.
        std::function<void(int offset)> move;
        std::function<void()> remove;
        // A drag of this row starts: the data it carries.
        std::function<QMimeData*()> startDrag;
        // Another row's drag may be dropped here.
        std::function<bool(const QMimeData&)> takesDrop;
        // A row's drag was dropped here; whether it was carried out.
        std::function<bool()> drop;
    };

    VideoMergeRow(const QUuid& id, Actions actions, QWidget* parent = nullptr);

    const QUuid& id() const { return identity; }
    // Shows `source` at the 0-based `index` of a list of `count`.
    void refresh(const MergeSource& source, int index, int count);

    QLabel& positionText() { return *position; }
    ElidedLabel& nameText() { return *name; }
    QLabel& detailsText() { return *details; }
    // The sound picker, shown when the file has audio streams; else the "Без звука" text.
    QComboBox& soundPicker() { return *sound; }
    QLabel& noSoundText() { return *silent; }
    QToolButton& upButton() { return *up; }
    QToolButton& downButton() { return *down; }
    QToolButton& removeButton() { return *removing; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QUuid identity;
    Actions actions;
    QLabel* position;
    ElidedLabel* name;
    QLabel* details;
    QComboBox* sound;
    QLabel* silent;
    QToolButton* up;
    QToolButton* down;
    QToolButton* removing;
    // Where a press that may start a drag began; null when none did.
    QPoint pressedAt;
};

} // namespace morvane
