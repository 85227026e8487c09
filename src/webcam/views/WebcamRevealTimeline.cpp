/*
 * Shows a lane of interval bars, one for each reveal, and turns gestures on a bar into edits.
 * Model changes and resizes both lead to refresh(), which reads the reveals afresh, drops the bars
 * whose id is gone and places the others through barFor(). Edits go the opposite way: a bar's
 * callbacks call the two editing objects and leave the bars' geometry to refresh().
 */
#include "webcam/views/WebcamRevealTimeline.h"

#include "controls/EditorTheme.h"
#include "controls/EffectTimelineInterval.h"
#include "editor/EditorViewModel.h"
#include "media/editing/VideoMediaEditing.h"
#include "timeline/views/TimelineInputView.h"
#include "timeline/views/TimelineLaneBars.h"
#include "webcam/editing/WebcamRecordingEditing.h"

#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

#include <cmath>
#include <set>

namespace morvane {

WebcamRevealTimeline::WebcamRevealTimeline(EditorViewModel& editor,
                                           WebcamRecordingEditing& recording,
                                           VideoMediaEditing& overlays, QWidget* parent)
    : QWidget(parent), model(editor), webcam(recording), media(overlays) {
    setAccessibleName(QStringLiteral("Раскрытия камеры"));
    // The jobs topic is needed because refresh() also derives the enabled state from isBusy().
    model.subscribe({Topic::document, Topic::selection, Topic::jobs}, this, [this] { refresh(); });
    refresh();
}

WebcamRevealTimeline::~WebcamRevealTimeline() = default;

QString WebcamRevealTimeline::title(const WebcamReveal& reveal) {
    if (reveal.presentation == WebcamPresentation::fullFrame)
        return QStringLiteral("Камера · весь экран");
    // A coverage of 0.125 becomes 12.5 and is shown as 13.
    return QStringLiteral("Камера · ") + QString::number(std::lround(reveal.coverage * 100)) +
           QStringLiteral(" %");
}

EffectTimelineInterval* WebcamRevealTimeline::bar(const QUuid& id) const {
    const auto found = bars.find(id);
    return found == bars.end() ? nullptr : found->second;
}

EffectTimelineInterval* WebcamRevealTimeline::barFor(const QUuid& id) {
    if (EffectTimelineInterval* made = bar(id))
        return made;
    auto* made = new EffectTimelineInterval({}, this);
    // The callbacks capture the id, not the reveal: refresh() works on a local list that is gone
    // by the time a gesture arrives.
    made->onSelect = [this, id] { webcam.selectWebcamReveal(id); };
    // Only the range changes: presentation, coverage and ramps stay as they are.
    made->onChange = [this, id](double start, double end) {
        webcam.updateWebcamReveal(id, start, end);
    };
    // The flag marks the two ends of a gesture, so the begin and end calls on media have to stay
    // paired.
    made->onEditingChanged = [this](bool started) {
        if (started)
            media.beginVideoMediaAdjustment(true);
        else
            media.endVideoMediaAdjustment();
    };
    made->focusTimeline = [this](bool deletion) {
        TimelineInputView::returnFocus(window(), deletion);
    };
    made->show();
    bars.emplace(id, made);
    return made;
}

void WebcamRevealTimeline::refresh() {
    setEnabled(!model.isBusy());
    const std::vector<WebcamReveal> reveals = webcam.webcamReveals();
    const std::optional<QUuid> selected = webcam.selectedWebcamRevealID();
    std::set<QUuid> shown;
    for (const WebcamReveal& reveal : reveals)
        shown.insert(reveal.id);
    // Erasing returns the next iterator, so the loop steps forward itself only for a bar that is
    // kept.
    for (auto each = bars.begin(); each != bars.end();) {
        if (shown.contains(each->first)) {
            ++each;
            continue;
        }
        each->second->hide();
        // Deletion waits for the event loop, so a refresh that runs inside one of this bar's own
        // callbacks does not destroy an object still in use. Hiding takes the bar off the lane at
        // once.
        each->second->deleteLater();
        each = bars.erase(each);
    }
    EffectTimelineInterval* selectedBar = nullptr;
    for (const WebcamReveal& reveal : reveals) {
        EffectTimelineInterval* made = barFor(reveal.id);
        showLaneBar(*made, *this,
                    {.title = title(reveal),
                     .icon = icon,
                     .start = reveal.start,
                     .end = reveal.end,
                     .duration = model.duration(),
                     .width = double(width()),
                     .selected = selected == reveal.id,
                     .enabled = true,
                     .minimumDuration = model.frameDuration(),
                     .color = EditorTheme::systemPurple(),
                     .height = laneHeight,
                     .labelHeight = laneHeight,
                     .allowsSelectionDeletion = true});
        if (selected == reveal.id)
            selectedBar = made;
    }
    // Raised after the loop, because a bar created during it would otherwise lie above the
    // selected one where they overlap.
    if (selectedBar)
        selectedBar->raise();
}

void WebcamRevealTimeline::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 5, 5);
    painter.fillPath(path, EditorTheme::withOpacity(EditorTheme::systemPurple(), 0.04));
}

void WebcamRevealTimeline::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The bars are laid out from width(), so a new size needs a new layout.
    if (event->size() != event->oldSize())
        refresh();
}

} // namespace morvane
