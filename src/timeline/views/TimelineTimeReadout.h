#pragma once

#include "timeline/views/CursorTimecodePopover.h"
#include <QPointer>
#include <QWidget>

class QLabel;
class QToolButton;

namespace morvane {

class EditorViewModel;

// The toolbar's time: the cursor's timecode, a slash and the total length. A click on the
// cursor's timecode opens a small window to type an exact time; a valid one within the
// timeline moves the playhead there and scrolls it into view.
class TimelineTimeReadout : public QWidget {
    Q_OBJECT
public:
    explicit TimelineTimeReadout(EditorViewModel& model, QWidget* parent = nullptr);

    // Shows the cursor at `time` (the presentation time while playing).
    void refresh(double time);
    // Applies typed text; false (and nothing moves) for unreadable text or a time past the end
    // (0.5 ms of slack, clamped).
    bool moveCursorToTimecode(const QString& text);
    void openTimecodeEditor();

    QToolButton& cursorButton() { return *cursor; }
    CursorTimecodePopover* timecodeEditor() const { return popover; }

private:
    EditorViewModel& model;
    QToolButton* cursor;
    QLabel* total;
    // The length of the text the cursor's button was last sized for.
    qsizetype sizedLength = -1;
    QPointer<CursorTimecodePopover> popover;
};

} // namespace morvane
