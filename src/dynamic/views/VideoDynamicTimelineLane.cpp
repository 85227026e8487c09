#include "dynamic/views/VideoDynamicTimelineLane.h"

#include "controls/EditorTheme.h"
#include "controls/EffectTimelineInterval.h"
#include "dynamic/editing/VideoDynamicEditing.h"
#include "dynamic/views/VideoDynamicInteraction.h"
#include "editor/EditorViewModel.h"
#include "timeline/TimelineIntervalLayout.h"
#include "timeline/views/TimelineInputView.h"
#include "timeline/views/TimelineLaneBars.h"

#include <QResizeEvent>

#include <algorithm>

namespace morvane {

namespace {

const VideoDynamicOverlay* overlayNamed(const CowVector<VideoDynamicOverlay>& overlays,
                                        const QUuid& id) {
    const auto found =
        std::find_if(overlays.begin(), overlays.end(),
                     [&](const VideoDynamicOverlay& overlay) { return overlay.id == id; });
    return found == overlays.end() ? nullptr : &*found;
}

} // namespace

VideoDynamicTimelineLane::VideoDynamicTimelineLane(EditorViewModel& editor,
                                                   VideoDynamicEditing& dynamicEditing,
                                                   QWidget* parent)
    : TimelineLaneView(parent), model(editor), dynamics(dynamicEditing) {
    setObjectName(QStringLiteral("videoDynamicTimelineLane"));
    setAccessibleName(QStringLiteral("Дорожки секундомеров и счётчиков"));
}

VideoDynamicTimelineLane::~VideoDynamicTimelineLane() = default;

TimelineLane::Rows VideoDynamicTimelineLane::rows(const CowVector<VideoDynamicOverlay>& overlays) {
    return TimelineIntervalLayout::rows(laneIntervals(overlays), TimelineIntervalLayout::exactRows);
}

double VideoDynamicTimelineLane::laneHeight(std::size_t rows) {
    return rows > 0 ? double(rows) * 28 + 3 : 0;
}

TimelineLane VideoDynamicTimelineLane::registration(EditorViewModel& model,
                                                    VideoDynamicEditing& dynamics) {
    TimelineLane lane;
    lane.kind = kind;
    lane.order = 5; // after the media, before the audio
    lane.items = [&dynamics](const EditorViewModel&) {
        return laneIntervals(dynamics.selectionVideoDynamics());
    };
    // The packing of rows().
    lane.packing = TimelineIntervalLayout::exactRows;
    lane.gesture = VideoDynamicEditing::adjustingGesture;
    lane.height = [&dynamics](const EditorViewModel&, const TimelineLane::Rows& rows) {
        return dynamics.selectionVideoDynamics().empty() ? 0.0 : laneHeight(rows.size());
    };
    lane.makeView = [&model, &dynamics](QWidget* parent) -> TimelineLaneView* {
        return new VideoDynamicTimelineLane(model, dynamics, parent);
    };
    return lane;
}

void VideoDynamicTimelineLane::setRows(const TimelineLane::Rows& rows) {
    shownRows = rows;
    refresh();
}

EffectTimelineInterval* VideoDynamicTimelineLane::bar(const QUuid& id) const {
    return shownLaneBar(bars, id);
}

VideoDynamicTimelineLane::OverlayBar& VideoDynamicTimelineLane::barFor(const QUuid& id) {
    auto found = bars.find(id);
    if (found != bars.end())
        return found->second;
    OverlayBar made;
    made.bar = new EffectTimelineInterval({}, this);
    made.bar->onSelect = [this, id] {
        // A half-typed number in the inspector is committed (its own undo step) first.
        VideoDynamicInteraction::finishEntry(model.transport());
        dynamics.selectVideoDynamic(id);
    };
    made.bar->onChange = [this, id](double start, double end) {
        dynamics.setVideoDynamicRange(id, start, end);
    };
    made.bar->onEditingChanged = [this](bool started) {
        if (started)
            dynamics.beginVideoDynamicAdjustment();
        else
            dynamics.endVideoDynamicAdjustment();
    };
    made.bar->focusTimeline = [this](bool deletion) {
        TimelineInputView::returnFocus(window(), deletion);
    };
    return bars.emplace(id, made).first->second;
}

void VideoDynamicTimelineLane::refresh() {
    setEnabled(!model.isBusy());
    const CowVector<VideoDynamicOverlay>& overlays = dynamics.selectionVideoDynamics();
    const std::optional<QUuid> selectedID = dynamics.selectedVideoDynamicID();
    const double w = width();
    const double duration = model.duration();

    fitLaneBars(
        *this, shownRows, [&](const QUuid& id) { return overlayNamed(overlays, id) != nullptr; },
        [](qint64 n) { return QStringLiteral("Дорожка счётчика %1").arg(n); }, bars, rowViews);

    for (std::size_t k = 0; k < shownRows.size(); ++k) {
        QWidget* row = rowViews[k];
        row->setGeometry(QRectF(0, double(k) * rowPitch, w, rowHeight).toRect());
        EffectTimelineInterval* selectedBar = nullptr;
        for (const QUuid& id : shownRows[k]) {
            // An id without an overlay leaves its place empty.
            const VideoDynamicOverlay* overlay = overlayNamed(overlays, id);
            if (!overlay)
                continue;
            OverlayBar& made = barFor(id);
            const bool selected = selectedID == id;
            showLaneBar(*made.bar, *row,
                        {.title = title(overlay->kind),
                         .icon = icon(overlay->kind),
                         .start = overlay->start,
                         .end = overlay->end,
                         .duration = duration,
                         .width = w,
                         .selected = selected,
                         .enabled = overlay->enabled,
                         .minimumDuration = model.frameDuration(),
                         .height = rowHeight,
                         .labelHeight = rowHeight,
                         .allowsSelectionDeletion = true});
            if (selected)
                selectedBar = made.bar;
        }
        if (selectedBar)
            selectedBar->raise();
    }
    update();
}

void VideoDynamicTimelineLane::paintEvent(QPaintEvent*) {
    paintLaneRows(*this, rowViews, EditorTheme::withOpacity(EditorTheme::accent(), 0.04));
}

void VideoDynamicTimelineLane::resizeEvent(QResizeEvent* event) {
    TimelineLaneView::resizeEvent(event);
    if (event->size().width() != event->oldSize().width())
        refresh();
}

void VideoDynamicTimelineLane::showEvent(QShowEvent* event) {
    TimelineLaneView::showEvent(event);
    refresh();
}

} // namespace morvane
