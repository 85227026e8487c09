#pragma once

#include "foreground/VideoForegroundTarget.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;

namespace morvane {

class EditorColorButton;
class EditorViewModel;
class ForegroundEditing;

// The "За объектом" block of the text and media inspectors for one overlay: without a cut-out a
// hint and "Выбрать передний план"; with one its status (chosen, or to be measured again), the
// outline switch and its colour, "Выбрать заново", the removal and the review line; under it
// the flow's last notice when it belongs to this overlay. It keeps nothing of its own: it shows
// the stored mask on every refresh and hands every change, on a copy of that mask, to
// setForeground. One visit of the colour picker is one undo step through the bracket of the
// target's kind.
//
// Object names: "foreground.title", "foreground.hint", "foreground.choose", "foreground.status",
// "foreground.outline", "foreground.colorRow", "foreground.color", "foreground.rechoose",
// "foreground.remove", "foreground.review", "foreground.notice".
class VideoForegroundControls : public QWidget {
    Q_OBJECT
public:
    VideoForegroundControls(EditorViewModel& model, ForegroundEditing& foreground,
                            VideoForegroundTarget target, QWidget* parent = nullptr);

    const VideoForegroundTarget& target() const { return shown; }
    void refresh();

private:
    void editing(bool began);

    EditorViewModel& model;
    ForegroundEditing& foreground;
    VideoForegroundTarget shown;

    QWidget* withoutMask;
    QPushButton* choose;
    QWidget* withMask;
    QLabel* statusIcon;
    QLabel* status;
    QCheckBox* outline;
    QWidget* colorRow;
    EditorColorButton* color;
    QLabel* review;
    QLabel* notice;
};

} // namespace morvane
