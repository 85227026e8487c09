/*
 * Turns pointer positions into fractions of the width for `onScrub`, and decides where the
 * keyboard focus goes after work on the timeline. The `deletion` flag ties the two focus paths
 * together: focusTimelineSelection sets it on the input that owns the selection, endTextEntry and
 * a loss of focus clear it, and takesDeletion reads it. Focus alone, as after a click, therefore
 * does not let the input take a deletion.
 */
#include "timeline/views/TimelineInputView.h"

#include "core/KeyframeMath.h"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace morvane {

namespace {

// Depth first through visible children, as the window shows them.
TimelineInputView* selectionInput(QWidget* root) {
    // Hidden widgets are skipped with their whole subtree, while an input that is disabled or owns
    // no selection is still searched for a match among its children.
    for (QObject* child : root->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (!widget || widget->isHidden())
            continue;
        auto* input = qobject_cast<TimelineInputView*>(widget);
        if (input && input->isEnabled() && input->ownsSelectionFocus())
            return input;
        if (TimelineInputView* found = selectionInput(widget))
            return found;
    }
    return nullptr;
}

// The layer is a picture the pointer scrubs, not a control: the keyboard moves the playhead
// through the editor's keys and the timecode button takes an exact time.
class TimelineInputAccessible : public QAccessibleWidget {
public:
    explicit TimelineInputAccessible(TimelineInputView* input)
        : QAccessibleWidget(input, QAccessible::Canvas) {}
};

// The class name in `key` is what makes the static_cast valid; null leaves other classes to the
// other factories.
QAccessibleInterface* timelineInputAccessible(const QString& key, QObject* object) {
    if (key == QLatin1String("morvane::TimelineInputView"))
        return new TimelineInputAccessible(static_cast<TimelineInputView*>(object));
    return nullptr;
}

} // namespace

TimelineInputView::TimelineInputView(QWidget* parent) : QWidget(parent) {
    // A static initialiser runs once per process, so many views install a single factory.
    static const bool accessible = [] {
        QAccessible::installFactory(timelineInputAccessible);
        return true;
    }();
    Q_UNUSED(accessible);
    setFocusPolicy(Qt::ClickFocus);
}

void TimelineInputView::focusTimelineSelection(QWidget* window) {
    if (!window)
        return;
    if (TimelineInputView* input = selectionInput(window)) {
        input->setFocus(Qt::OtherFocusReason);
        // Set after the focus request and only if it took hold; in an inactive window the input is
        // just the window's focus widget, which counts too.
        input->deletion = input->hasFocus() || window->focusWidget() == input;
        return;
    }
    // With no input to take the selection, a text field must still give up the keyboard.
    endTextEntry(window);
}

void TimelineInputView::endTextEntry(QWidget* window) {
    if (!window)
        return;
    QWidget* focus = window->focusWidget();
    // An input keeps its focus and loses only the right to delete; a text field hands focus to the
    // window, and other widgets are left alone.
    if (auto* input = qobject_cast<TimelineInputView*>(focus))
        input->deletion = false;
    else if (focus &&
             (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) ||
              qobject_cast<QPlainTextEdit*>(focus) || qobject_cast<QAbstractSpinBox*>(focus)))
        window->setFocus(Qt::OtherFocusReason);
}

void TimelineInputView::returnFocus(QWidget* window, bool selectionDeletion) {
    if (selectionDeletion)
        focusTimelineSelection(window);
    else
        endTextEntry(window);
}

bool TimelineInputView::takesDeletion(const QObject* focus) {
    const auto* input = qobject_cast<const TimelineInputView*>(focus);
    return input && input->deletion;
}

void TimelineInputView::mousePressEvent(QMouseEvent* event) {
    scrub(event->position().x());
}

void TimelineInputView::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton)
        scrub(event->position().x());
}

void TimelineInputView::mouseReleaseEvent(QMouseEvent* event) {
    scrub(event->position().x());
}

void TimelineInputView::focusOutEvent(QFocusEvent* event) {
    // Cleared on each loss of focus, so a later click into the input does not bring the old right
    // back.
    deletion = false;
    QWidget::focusOutEvent(event);
}

void TimelineInputView::scrub(double x) {
    if (width() <= 0 || !onScrub)
        return;
    // A drag can leave the view while the button is held: on 400 points, x 100 gives 0.25 and x
    // -20 gives 0.
    onScrub(KeyframeMath::clamped(x / width(), 0, 1));
}

} // namespace morvane
