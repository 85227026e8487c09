#pragma once

#include <QWidget>

#include <functional>

namespace morvane {

// The transparent input layer over the main strip and behind the lanes: a press, a drag and the
// release scrub the playhead to the pointer (as a fraction of the layer's width, clamped to
// [0, 1]). The layer that owns the selection's focus takes the keyboard focus after a timeline
// selection, so that Delete removes the selected item while it keeps that focus.
class TimelineInputView : public QWidget {
    Q_OBJECT
public:
    explicit TimelineInputView(QWidget* parent = nullptr);

    // Called with the pointer's fraction of the width on every press, move and release.
    std::function<void(double fraction)> onScrub;

    // Whether this layer takes the focus on behalf of a timeline selection.
    bool ownsSelectionFocus() const { return selectionFocus; }
    void setOwnsSelectionFocus(bool owns) { selectionFocus = owns; }
    // While set, Delete in this layer removes the selected timeline item; cleared when the
    // layer loses the focus.
    bool acceptsSelectionDeletion() const { return deletion; }

    // Gives the keyboard focus to the first visible, enabled input layer of `window` that owns
    // the selection's focus, and lets it take deletions; without one, ends text entry instead.
    static void focusTimelineSelection(QWidget* window);
    // Ends text entry in `window` and drops the timeline's deletion focus.
    static void endTextEntry(QWidget* window);
    // What a lane's bar does with the keyboard after a click: the selection's focus when the
    // click lets Delete remove the item, else the end of text entry.
    static void returnFocus(QWidget* window, bool selectionDeletion);
    // Whether `focus` is an input layer that takes deletions now.
    static bool takesDeletion(const QObject* focus);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void scrub(double x);

    bool selectionFocus = true;
    bool deletion = false;
};

} // namespace morvane
