#include "timeline/views/TimelineTimeReadout.h"

#include "controls/EditorTheme.h"
#include "core/TimecodeFormatter.h"
#include "editor/EditorViewModel.h"
#include "playback/editing/PlaybackEditing.h"
#include "timeline/views/CursorTimecodePopover.h"
#include "timeline/views/TimelineLabelGeometry.h"
#include "timeline/views/TimelineTimecodeButton.h"

#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>

namespace morvane {

TimelineTimeReadout::TimelineTimeReadout(EditorViewModel& editor, QWidget* parent)
    : QWidget(parent), model(editor), cursor(new TimelineTimecodeButton(this)),
      total(new QLabel(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    const QFont font = TimelineLabelGeometry::interfaceFont(11, QFont::Medium, true);
    cursor->setFont(font);
    cursor->setToolTip(QStringLiteral("Введите точный таймкод курсора"));
    cursor->setAccessibleName(QStringLiteral("Перейти к таймкоду"));
    auto* slash = new QLabel(QStringLiteral("/"), this);
    slash->setFont(font);
    QPalette secondary = slash->palette();
    secondary.setColor(QPalette::WindowText, EditorTheme::secondary());
    slash->setPalette(secondary);
    total->setFont(font);
    QPalette dimmed = total->palette();
    dimmed.setColor(QPalette::WindowText, EditorTheme::withOpacity(EditorTheme::primary(), 0.65));
    total->setPalette(dimmed);
    total->setAccessibleName(QStringLiteral("Общая длительность"));
    row->addWidget(cursor);
    row->addWidget(slash);
    row->addWidget(total);
    connect(cursor, &TimelineTimecodeButton::clicked, this,
            &TimelineTimeReadout::openTimecodeEditor);
    refresh(model.currentTime);
}

void TimelineTimeReadout::refresh(double time) {
    const QString shown = TimecodeFormatter::string(time);
    if (cursor->text() != shown) {
        // The button keeps its size while the number of characters stays, so a new time
        // repaints the button alone instead of laying out the window again.
        cursor->setText(shown);
    }
    const double duration = model.duration();
    if (duration != shownDuration) {
        shownDuration = duration;
        total->setText(TimecodeFormatter::string(duration));
    }
    const bool enabled = !model.isBusy() && duration > 0;
    if (cursor->isEnabled() != enabled)
        cursor->setEnabled(enabled);
}

QString TimelineTimeReadout::totalText() const {
    return total->text();
}

void TimelineTimeReadout::openTimecodeEditor() {
    if (model.isBusy() || model.duration() <= 0)
        return;
    if (popover)
        popover->close();
    // Without speed changes the displayed time is the cursor's own.
    popover = new CursorTimecodePopover(QStringLiteral("Таймкод курсора"), cursor->text(), this);
    popover->onGo = [this](const QString& text) { return moveCursorToTimecode(text); };
    popover->move(cursor->mapToGlobal(QPoint(0, cursor->height() + 4)));
    popover->show();
}

bool TimelineTimeReadout::moveCursorToTimecode(const QString& text) {
    const std::optional<double> value = TimecodeFormatter::seconds(text);
    const double end = model.duration();
    if (!value || *value > end + 0.0005)
        return false;
    model.playback().scrubTimeline(std::min(*value, end));
    model.playback().requestTimelineStepVisibility();
    return true;
}

} // namespace morvane
