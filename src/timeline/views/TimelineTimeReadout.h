#pragma once

#include "timeline/views/CursorTimecodePopover.h"
#include <QPointer>
#include <QWidget>

#include <optional>
#include <utility>

class QLabel;

namespace morvane {

class EditorViewModel;
class TimelineTimecodeButton;
class VideoSpeedEditing;

// The toolbar's time: the cursor's timecode, a slash and the total length, both as times after
// the selection's speed changes; the cursor's timecode is yellow while it differs from the
// cursor's own time. A click on the cursor's timecode opens a small window to type an exact
// output time; a valid one within the result moves the playhead to the matching time of the
// timeline and scrolls it into view. While playing, a new time repaints the cursor's timecode
// alone.
class TimelineTimeReadout : public QWidget {
    Q_OBJECT
public:
    explicit TimelineTimeReadout(EditorViewModel& model, QWidget* parent = nullptr);

    // Shows the cursor at `time` (the presentation time while playing), the total length, and
    // whether the timecode can be typed (not while the editor is busy).
    void refresh(double time);
    // Shows the cursor at `time` alone: a new time while playing, which changes nothing else.
    void showTime(double time);
    // Applies a typed output time; false (and nothing moves) for unreadable text or a time past
    // the end of the result (0.5 ms of slack, clamped).
    bool moveCursorToTimecode(const QString& text);
    void openTimecodeEditor();

    TimelineTimecodeButton& cursorButton() { return *cursor; }
    QString totalText() const;
    CursorTimecodePopover* timecodeEditor() const { return popover; }

private:
    EditorViewModel& model;
    const VideoSpeedEditing& speed;
    TimelineTimecodeButton* cursor;
    QLabel* total;
    // The cursor's timecode is shown in yellow.
    bool showsChangedTime = false;
    // The source and output durations the total's text was made for.
    std::optional<std::pair<double, double>> totalShownFor;
    QPointer<CursorTimecodePopover> popover;
};

} // namespace morvane
