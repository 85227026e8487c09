#include "timeline/views/TimelineTimeReadout.h"

#include "controls/EditorTheme.h"
#include "core/TimecodeFormatter.h"
#include "editor/EditorViewModel.h"
#include "playback/editing/PlaybackEditing.h"
#include "timeline/views/CursorTimecodePopover.h"
#include "timeline/views/TimelineLabelGeometry.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include <algorithm>

namespace morvane {

TimelineTimeReadout::TimelineTimeReadout(EditorViewModel& editor, QWidget* parent)
    : QWidget(parent), model(editor), cursor(new QToolButton(this)), total(new QLabel(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    const QFont font = TimelineLabelGeometry::interfaceFont(11, QFont::Medium, true);
    cursor->setAutoRaise(true);
    cursor->setFont(font);
    cursor->setToolTip(QStringLiteral("Введите точный таймкод курсора"));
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
    connect(cursor, &QToolButton::clicked, this, &TimelineTimeReadout::openTimecodeEditor);
    refresh(model.currentTime);
}

void TimelineTimeReadout::refresh(double time) {
    const QString shown = TimecodeFormatter::string(time);
    if (cursor->text() != shown) {
        cursor->setText(shown);
        cursor->setAccessibleName(QStringLiteral("Перейти к таймкоду, ") + shown);
        // Held at the text's natural size, so that a new time repaints the button alone instead
        // of laying out the whole window again. The digits are monospaced: the size changes
        // only with the number of characters.
        if (shown.size() != sizedLength) {
            sizedLength = shown.size();
            cursor->setFixedSize(cursor->sizeHint());
        }
    }
    const QString length = TimecodeFormatter::string(model.duration());
    if (total->text() != length)
        total->setText(length);
    cursor->setEnabled(!model.isBusy() && model.duration() > 0);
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
