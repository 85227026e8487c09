#pragma once

#include "timeline/views/CursorTimecodePopover.h"
#include <QPointer>
#include <QWidget>

class QLabel;

namespace morvane {

class EditorViewModel;
class TimelineTimecodeButton;

// The toolbar's time: the cursor's timecode, a slash and the total length. A click on the
// cursor's timecode opens a small window to type an exact time; a valid one within the
// timeline moves the playhead there and scrolls it into view. While playing, a new time repaints
// the cursor's timecode alone.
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

    TimelineTimecodeButton& cursorButton() { return *cursor; }
    QString totalText() const;
    CursorTimecodePopover* timecodeEditor() const { return popover; }

private:
    EditorViewModel& model;
    TimelineTimecodeButton* cursor;
    QLabel* total;
    // The length the total shows.
    double shownDuration = -1;
    QPointer<CursorTimecodePopover> popover;
};

} // namespace morvane
