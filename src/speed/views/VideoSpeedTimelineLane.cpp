/*
 * Shows the speed effects of the selection as bars in packed rows and passes the user's gestures
 * on them to the speed commands. The timeline panel works from registration(), which supplies the
 * items, the packing, the height and the view; setRows() then stores the packed ids, and refresh()
 * turns them into placed widgets. Bars are created on first use by barFor() and reused by effect
 * id. Effects, selection and duration are read anew at each refresh, so an id in the stored rows
 * may have no effect behind it any more.
 */
#include "speed/views/VideoSpeedTimelineLane.h"

#include "controls/EditorTheme.h"
#include "controls/EffectTimelineInterval.h"
#include "controls/FilledValueInputView.h"
#include "editor/EditorViewModel.h"
#include "speed/editing/VideoSpeedEditing.h"
#include "speed/views/VideoSpeedEnvelopeBand.h"
#include "timeline/views/TimelineInputView.h"
#include "timeline/views/TimelineLaneBars.h"

#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace morvane {

VideoSpeedTimelineLane::VideoSpeedTimelineLane(EditorViewModel& editor, VideoSpeedEditing& speeds,
                                               QWidget* parent)
    : TimelineLaneView(parent), model(editor), speed(speeds) {
    setAccessibleName(QStringLiteral("Дорожки скорости"));
}

VideoSpeedTimelineLane::~VideoSpeedTimelineLane() = default;

QString VideoSpeedTimelineLane::title(const VideoSpeedEffect& effect) {
    return effect.displayName() + QStringLiteral(" · ") +
           FilledValueInputView::formatted(effect.rate, 1, 2, QString()) + QStringLiteral("×");
}

double VideoSpeedTimelineLane::laneHeight(std::size_t rows) {
    // Two rows take 2 × 38 + 3 = 79 points; without rows the extra 3 points go too.
    return rows > 0 ? double(rows) * rowPitch + 3 : 0;
}

TimelineLane VideoSpeedTimelineLane::registration(EditorViewModel& model,
                                                  VideoSpeedEditing& speed) {
    TimelineLane lane;
    lane.kind = kind;
    lane.order = 0; // the first lane
    // The callbacks of the registration hold references, so the speed commands and the model must
    // outlive the lane record and the views made from it.
    lane.items = [&speed](const EditorViewModel&) {
        return laneIntervals(speed.selectionSpeedEffects());
    };
    lane.packing = TimelineIntervalLayout::exactRows;
    lane.gesture = gesture;
    lane.height = [&speed](const EditorViewModel&, const TimelineLane::Rows& rows) {
        // Without effects the lane takes no height, even if the rows passed in are not empty.
        return speed.selectionSpeedEffects().empty() ? 0.0 : laneHeight(rows.size());
    };
    lane.makeView = [&model, &speed](QWidget* parent) -> TimelineLaneView* {
        return new VideoSpeedTimelineLane(model, speed, parent);
    };
    return lane;
}

void VideoSpeedTimelineLane::setRows(const TimelineLane::Rows& rows) {
    // Stored before the refresh, which reads its ids from shownRows.
    shownRows = rows;
    refresh();
}

EffectTimelineInterval* VideoSpeedTimelineLane::bar(const QUuid& id) const {
    return shownLaneBar(bars, id);
}

VideoSpeedEnvelopeBand* VideoSpeedTimelineLane::band(const QUuid& id) const {
    // at() throws for an unknown id, so bar() is asked first.
    return bar(id) ? bars.at(id).band : nullptr;
}

// Finds the bar of an effect or builds it with its band. The callbacks capture the id by value and
// never an effect, so they stay usable when the list of effects changes. The returned reference
// stays valid while other bars are added, because std::map does not move its elements.
VideoSpeedTimelineLane::EffectBar& VideoSpeedTimelineLane::barFor(const QUuid& id) {
    auto found = bars.find(id);
    if (found != bars.end())
        return found->second;
    EffectBar made;
    made.bar = new EffectTimelineInterval({}, this);
    // As a child of the bar, the band moves with it and is deleted with it.
    made.band = new VideoSpeedEnvelopeBand(made.bar);
    made.bar->onSelect = [this, id] { speed.selectSpeedEffect(id); };
    made.bar->onChange = [this, id](double start, double end) {
        speed.retimeSpeedEffect(id, start, end);
    };
    made.bar->onEditingChanged = [this](bool started) { editing(started); };
    made.bar->focusTimeline = [this](bool deletion) {
        TimelineInputView::returnFocus(window(), deletion);
    };
    return bars.emplace(id, made).first->second;
}

// Brackets a drag: the retimeSpeedEffect() calls between the begin and the end belong to one undo
// step, so the two must stay paired.
void VideoSpeedTimelineLane::editing(bool started) {
    if (started)
        speed.beginSpeedAdjustment();
    else
        speed.endSpeedAdjustment();
}

void VideoSpeedTimelineLane::refresh() {
    // Disabling the lane also disables its child widgets, so the bars need no busy check of their
    // own.
    setEnabled(!model.isBusy());
    const CowVector<VideoSpeedEffect>& effects = speed.selectionSpeedEffects();
    const std::optional<QUuid> selectedID = speed.selectedSpeedEffectID();
    const double w = width();
    const double duration = model.duration();
    // The pointer leads into `effects` and must not be kept beyond this refresh.
    const auto effectWith = [&](const QUuid& id) -> const VideoSpeedEffect* {
        const auto found = std::find_if(effects.begin(), effects.end(),
                                        [&](const VideoSpeedEffect& e) { return e.id == id; });
        return found == effects.end() ? nullptr : &*found;
    };

    // Has to come before the loop, which indexes rowViews by row without a check.
    fitLaneBars(
        *this, shownRows, [&](const QUuid& id) { return effectWith(id) != nullptr; },
        [](qint64 n) { return QStringLiteral("Дорожка скорости %1").arg(n); }, bars, rowViews);

    for (std::size_t k = 0; k < shownRows.size(); ++k) {
        QWidget* row = rowViews[k];
        // Row 1 starts at 38 and is 34 high, which leaves 4 points free before row 2 at 76.
        row->setGeometry(QRectF(0, double(k) * rowPitch, w, rowHeight).toRect());
        EffectTimelineInterval* selectedBar = nullptr;
        for (const QUuid& id : shownRows[k]) {
            // An id without an effect leaves its place empty.
            const VideoSpeedEffect* effect = effectWith(id);
            if (!effect)
                continue;
            EffectBar& made = barFor(id);
            // False for each effect when nothing is selected, as an empty optional equals no id.
            const bool selected = selectedID == id;
            showLaneBar(*made.bar, *row,
                        {.title = title(*effect),
                         .icon = QStringLiteral("speedometer"),
                         .start = effect->start,
                         .end = effect->end,
                         .duration = duration,
                         .width = w,
                         .selected = selected,
                         .enabled = effect->enabled,
                         .minimumDuration = model.frameDuration(),
                         .color = EditorTheme::systemOrange(),
                         .height = rowHeight,
                         .labelHeight = labelHeight,
                         .allowsSelectionDeletion = true});
            // The last argument is the band's top inside the bar, chosen so that the band ends at
            // the bar's lower edge.
            made.band->setEffect(*effect, duration, w,
                                 rowHeight - VideoSpeedEnvelopeBand::bandHeight);
            if (selected)
                selectedBar = made.bar;
        }
        // Raised only after the whole row is laid out, so that no bar handled later covers it.
        if (selectedBar)
            selectedBar->raise();
    }
}

void VideoSpeedTimelineLane::resizeEvent(QResizeEvent* event) {
    TimelineLaneView::resizeEvent(event);
    // The places of the bars depend on the width but not on the height, so a change of height
    // alone needs no new layout.
    if (event->size().width() != event->oldSize().width())
        refresh();
}

void VideoSpeedTimelineLane::showEvent(QShowEvent* event) {
    TimelineLaneView::showEvent(event);
    // Catches up with effects, selection and busy state that changed since the last refresh.
    refresh();
}

} // namespace morvane
