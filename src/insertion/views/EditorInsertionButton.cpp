/*
 * Draws a round "+" that toggles the insertion menu for its place and, on the timeline, also
 * serves as a handle for dragging the cursor. A press stores a snapshot, moves scrub relative to
 * it, and a release toggles the menu if no drag took place; the keyboard and accessibility go
 * through activate. Model changes arrive in refresh, which sets the enabled state, drops gestures
 * that no longer apply and decides when the drawing is hidden for an open or closing menu.
 */
#include "insertion/views/EditorInsertionButton.h"

#include "controls/EditorTheme.h"
#include "core/TimecodeFormatter.h"
#include "editor/EditorViewModel.h"
#include "insertion/editing/InsertionMenuEditing.h"
#include "insertion/views/InsertionMotion.h"
#include "playback/editing/PlaybackEditing.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

// The "+" as a button that opens the insertion menu; its expanded state tells whether the menu
// is open.
class InsertionButtonAccessible : public QAccessibleWidget {
public:
    explicit InsertionButtonAccessible(EditorInsertionButton* button)
        : QAccessibleWidget(button, QAccessible::Button) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.hasPopup = true;
        state.expandable = true;
        state.expanded = button()->isOpen();
        return state;
    }

    QStringList actionNames() const override {
        QStringList names;
        // The press action is listed only while enabled, matching activate, which does nothing on
        // a disabled button.
        if (widget()->isEnabled())
            names << pressAction();
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override {
        if (action == pressAction())
            button()->activate();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    EditorInsertionButton* button() const { return static_cast<EditorInsertionButton*>(widget()); }
};

// Qt passes the class name from the meta-object, namespace included, so renaming the class
// requires changing this string too. Returning null leaves other objects to other factories.
QAccessibleInterface* insertionButtonAccessible(const QString& key, QObject* object) {
    if (key == QLatin1String("morvane::EditorInsertionButton"))
        return new InsertionButtonAccessible(static_cast<EditorInsertionButton*>(object));
    return nullptr;
}

} // namespace

EditorInsertionButton::EditorInsertionButton(EditorViewModel& editor,
                                             InsertionMenuEditing& insertionComponent,
                                             EditorInsertionLocation location, QWidget* parent)
    : QWidget(parent), model(editor), insertion(insertionComponent), where(location) {
    // The static local installs the factory once, with the first button built, however many
    // buttons follow.
    static const bool accessible = [] {
        QAccessible::installFactory(insertionButtonAccessible);
        return true;
    }();
    Q_UNUSED(accessible);
    setObjectName(location == EditorInsertionLocation::rail ? QStringLiteral("railInsertion")
                                                            : QStringLiteral("timelineInsertion"));
    setFixedSize(diameter, diameter);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Добавить в позиции курсора"));
    setToolTip(location == EditorInsertionLocation::rail
                   ? QStringLiteral("Добавить медиа, аудио или текст в позиции курсора")
                   : QStringLiteral("Нажмите, чтобы добавить медиа. Потяните, чтобы переместить "
                                    "курсор."));
    // After the menu closes, the "+" stays hidden for the length of the closing motion. The
    // handler checks isOpen again, so a menu reopened meanwhile keeps it hidden.
    uncover.setSingleShot(true);
    uncover.setInterval(InsertionMotion::closingMilliseconds);
    connect(&uncover, &QTimer::timeout, this, [this] {
        if (!isOpen()) {
            covered = false;
            update();
        }
    });
    // A button built while its menu is open starts hidden. Setting `wasOpen` to match keeps the
    // refresh below from taking this for a change.
    covered = isOpen();
    wasOpen = covered;
    model.subscribe({Topic::document, Topic::selection, Topic::jobs}, this, [this] { refresh(); });
    refresh();
}

bool EditorInsertionButton::isOpen() const {
    const std::optional<EditorInsertionRequest>& menu = model.insertionMenu.get();
    return menu && menu->location == where;
}

void EditorInsertionButton::setTimeline(double width, double time) {
    timelineWidth = width;
    timelineTime = time;
    // While playback moves the cursor, the time it would tell changes at every step: it is told
    // once the playhead rests.
    if (!model.playback().isTimelinePlaybackAdvancing())
        setAccessibleDescription(TimecodeFormatter::string(time));
}

void EditorInsertionButton::refresh() {
    const bool open = isOpen();
    // Only a change of the open state starts or stops the timer, so unrelated model notifications
    // do not restart the wait.
    if (open != wasOpen) {
        wasOpen = open;
        uncover.stop();
        if (open)
            covered = true;
        else if (InsertionMotion::isReduced(model))
            covered = false;
        else if (covered)
            uncover.start();
    } else if (!open && covered && InsertionMotion::isReduced(model)) {
        // Reduced motion was turned on during the wait, so the button is uncovered at once.
        uncover.stop();
        covered = false;
    }
    bool enabled = !model.isBusy() && model.sourceURL->has_value();
    // The timeline button is disabled while a menu is open at either place. The rail button stays
    // enabled, so pressing it again can close its own menu.
    if (where == EditorInsertionLocation::timeline)
        enabled = enabled && !model.insertionMenu->has_value();
    const QString source = model.sourceURL->value_or(QString());
    // isEnabled() still gives the old state here, which is how the step from enabled to disabled
    // is noticed; this must come before setEnabled.
    if (source != identity || (isEnabled() && !enabled)) {
        identity = source;
        cancelGesture();
    }
    setEnabled(enabled);
    update();
}

void EditorInsertionButton::toggle() {
    insertion.toggleInsertionMenu(where);
}

void EditorInsertionButton::activate() {
    if (isEnabled())
        toggle();
}

void EditorInsertionButton::cancelGesture() {
    press.reset();
    dragging = false;
    if (where == EditorInsertionLocation::timeline)
        setCursor(Qt::PointingHandCursor);
}

void EditorInsertionButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !isEnabled())
        return;
    const double duration = model.duration();
    // The timeline drag divides by the width and clamps to the duration, so both must be finite
    // and positive. The rail button never scrubs and skips the test.
    if (where == EditorInsertionLocation::timeline &&
        !(std::isfinite(duration) && duration > 0 && std::isfinite(timelineWidth) &&
          timelineWidth > 0))
        return;
    // Time, duration and width are frozen at the press, because scrubbing moves the cursor and a
    // live time would count the same distance again. The global x is used since the button itself
    // moves with the cursor.
    press = Press{event->globalPosition().x(), timelineTime, duration, timelineWidth};
    dragging = false;
}

void EditorInsertionButton::mouseMoveEvent(QMouseEvent* event) {
    if (!press || !isEnabled() || where != EditorInsertionLocation::timeline)
        return;
    const double dx = event->globalPosition().x() - press->x;
    // Once the threshold is passed the gesture stays a drag, even if the pointer returns to where
    // it began.
    if (!dragging && std::abs(dx) >= dragDistance) {
        dragging = true;
        setCursor(Qt::ClosedHandCursor);
    }
    if (!dragging)
        return;
    // With a press at 10 s in a 60 s timeline 600 px wide, moving 50 px right gives 10 + 60 * 50 /
    // 600 = 15 s; moving 150 px left gives -5, clamped to 0.
    const double time =
        std::clamp(press->time + press->duration * dx / press->width, 0.0, press->duration);
    model.playback().scrubTimeline(time);
}

void EditorInsertionButton::mouseReleaseEvent(QMouseEvent* event) {
    if (!press || !isEnabled()) {
        cancelGesture();
        return;
    }
    // The release point counts as a last move, so a fast pull with no earlier move event still
    // becomes a drag rather than a click.
    mouseMoveEvent(event);
    // Read before cancelGesture resets it.
    const bool dragged = dragging;
    cancelGesture();
    if (!dragged)
        toggle();
}

void EditorInsertionButton::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return) {
        activate();
        return;
    }
    QWidget::keyPressEvent(event);
}

void EditorInsertionButton::paintEvent(QPaintEvent*) {
    if (covered)
        return;
    // The drawing is the same wherever the button is: on the timeline cursor, which moves with
    // the playhead, the kept one is laid instead of drawing the antialiased ring again.
    const bool enabled = isEnabled();
    const double ratio = devicePixelRatioF();
    if (drawing.isNull() || drawnEnabled != enabled || drawing.devicePixelRatio() != ratio) {
        // The pixmap is sized in device pixels and then given the ratio, so the painting below can
        // use the widget's logical coordinates and stay sharp.
        drawing = QPixmap(size() * ratio);
        drawing.setDevicePixelRatio(ratio);
        drawing.fill(Qt::transparent);
        drawnEnabled = enabled;
        QPainter painter(&drawing);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset keeps the 1 px outline, which is centred on the ellipse's edge,
        // inside the pixmap.
        const QRectF ring = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setBrush(EditorTheme::raised());
        painter.setPen(
            QPen(EditorTheme::withOpacity(EditorTheme::accent(), enabled ? 0.65 : 0.3), 1));
        painter.drawEllipse(ring);
        const QPointF centre = ring.center();
        painter.setPen(QPen(EditorTheme::withOpacity(EditorTheme::accent(), enabled ? 1.0 : 0.45),
                            1.5, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(centre - QPointF(5, 0), centre + QPointF(5, 0));
        painter.drawLine(centre - QPointF(0, 5), centre + QPointF(0, 5));
    }
    QPainter(this).drawPixmap(0, 0, drawing);
}

} // namespace morvane
