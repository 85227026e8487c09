/*
 * Shows the cursor's time and the total length after speed changes, and turns a typed time back
 * into a timeline time. The speed clock links the two scales: outputTime serves the labels,
 * sourceTime the typed value. showTime is the light path that touches the cursor's button alone,
 * while refresh adds the total and the enabled state. A click opens the popover, whose text comes
 * back through moveCursorToTimecode.
 */
#include "timeline/views/TimelineTimeReadout.h"

#include "controls/EditorTheme.h"
#include "core/TimecodeFormatter.h"
#include "editor/EditorViewModel.h"
#include "playback/editing/PlaybackEditing.h"
#include "speed/VideoSpeedTimelineTiming.h"
#include "speed/editing/VideoSpeedEditing.h"
#include "timeline/views/CursorTimecodePopover.h"
#include "timeline/views/TimelineLabelGeometry.h"
#include "timeline/views/TimelineTimecodeButton.h"

#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>

namespace morvane {

// The editor and its speed component are kept as references, so both must outlive this widget.
TimelineTimeReadout::TimelineTimeReadout(EditorViewModel& editor, QWidget* parent)
    : QWidget(parent), model(editor), speed(editor.componentRegistry().get<VideoSpeedEditing>()),
      cursor(new TimelineTimecodeButton(this)), total(new QLabel(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    const QFont font = TimelineLabelGeometry::interfaceFont(11, QFont::Medium, true);
    cursor->setObjectName(QStringLiteral("timeline.cursorTime"));
    cursor->setFont(font);
    cursor->setToolTip(QStringLiteral("Введите точный таймкод курсора"));
    cursor->setAccessibleName(QStringLiteral("Перейти к таймкоду"));
    auto* slash = new QLabel(QStringLiteral("/"), this);
    slash->setFont(font);
    QPalette secondary = slash->palette();
    secondary.setColor(QPalette::WindowText, EditorTheme::secondary());
    slash->setPalette(secondary);
    total->setFont(font);
    QPalette plain = cursor->palette();
    plain.setColor(QPalette::ButtonText, EditorTheme::primary());
    cursor->setPalette(plain);
    QPalette dimmed = total->palette();
    dimmed.setColor(QPalette::WindowText, EditorTheme::withOpacity(EditorTheme::primary(), 0.65));
    total->setPalette(dimmed);
    total->setAccessibleName(QStringLiteral("Общая длительность"));
    row->addWidget(cursor);
    row->addWidget(slash);
    row->addWidget(total);
    connect(cursor, &TimelineTimecodeButton::clicked, this,
            &TimelineTimeReadout::openTimecodeEditor);
    // Fills both texts at once; totalShownFor is still empty here, so the total is built as well.
    refresh(model.currentTime);
}

void TimelineTimeReadout::showTime(double time) {
    const VideoSpeedClock& clock = speed.speedClock();
    const VideoSpeedTimelineTiming::Label label(time, clock.outputTime(time), true);
    if (cursor->text() != label.result) {
        // The button keeps its size while the number of characters stays, so a new time
        // repaints the button alone instead of laying out the window again.
        cursor->setText(label.result);
    }
    // The flag remembers the colour in use, so the palette is set just when the colour switches
    // and not with each new time.
    if (label.isChanged() != showsChangedTime) {
        // Yellow while speed changes make the shown time differ from the cursor's own.
        showsChangedTime = label.isChanged();
        QPalette colours = cursor->palette();
        colours.setColor(QPalette::ButtonText,
                         showsChangedTime ? QColor(Qt::yellow) : EditorTheme::primary());
        cursor->setPalette(colours);
    }
}

void TimelineTimeReadout::refresh(double time) {
    showTime(time);
    const VideoSpeedClock& clock = speed.speedClock();
    const double duration = model.duration();
    // Made again only when a duration changes: this runs with every picture while playing.
    const std::pair<double, double> durations(duration, clock.outputDuration());
    // An empty optional differs from any pair, which makes the first call build the text. Both
    // durations are compared because a speed change can alter the output length while the source
    // length stays.
    if (totalShownFor != durations) {
        totalShownFor = durations;
        const QString totalShown =
            VideoSpeedTimelineTiming::Label(duration, clock.outputDuration(), true).result;
        if (total->text() != totalShown)
            total->setText(totalShown);
    }
    // Nothing can be typed while the timeline is empty or the editor is busy.
    const bool enabled = !model.isBusy() && duration > 0;
    if (cursor->isEnabled() != enabled)
        cursor->setEnabled(enabled);
}

QString TimelineTimeReadout::totalText() const {
    return total->text();
}

void TimelineTimeReadout::openTimecodeEditor() {
    // Checked again because this method is public and can be reached without the button.
    if (model.isBusy() || model.duration() <= 0)
        return;
    // The pointer clears itself when a popover is destroyed; one that still exists is closed
    // before the new one takes its place.
    if (popover)
        popover->close();
    const VideoSpeedClock& clock = speed.speedClock();
    const double time = model.playback().timelinePresentationTime();
    const VideoSpeedTimelineTiming::Label label(time, clock.outputTime(time), true);
    // The title and the extra line depend on different things: the title on whether the clock
    // changes anything at all, the line with the authored time on whether this very moment is
    // shifted.
    popover = new CursorTimecodePopover(
        clock.isIdentity() ? QStringLiteral("Таймкод курсора")
                           : QStringLiteral("Таймкод результата"),
        label.result,
        label.isChanged() ? QStringLiteral("До ускорения ") + label.authored : QString(), this);
    // The result tells the popover whether the text was accepted.
    popover->onGo = [this](const QString& text) { return moveCursorToTimecode(text); };
    popover->move(cursor->mapToGlobal(QPoint(0, cursor->height() + 4)));
    popover->show();
}

bool TimelineTimeReadout::moveCursorToTimecode(const QString& text) {
    const VideoSpeedClock& clock = speed.speedClock();
    const std::optional<double> value = TimecodeFormatter::seconds(text);
    const double end = clock.outputDuration();
    // With an end of 10 s, 10.0004 passes and is clamped to 10, while 10.001 is refused before
    // playback is touched.
    if (!value || *value > end + 0.0005)
        return false;
    // Clamped on the output scale first, then converted, so the clock is not asked for a time past
    // the result's end.
    model.playback().scrubTimeline(clock.sourceTime(std::min(*value, end)));
    model.playback().requestTimelineStepVisibility();
    return true;
}

} // namespace morvane
