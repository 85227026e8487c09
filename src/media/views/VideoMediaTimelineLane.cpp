#include "media/views/VideoMediaTimelineLane.h"

#include "controls/EditorTheme.h"
#include "controls/EffectTimelineInterval.h"
#include "editor/EditorViewModel.h"
#include "media/editing/VideoMediaEditing.h"
#include "timeline/views/TimelineInputView.h"
#include "timeline/views/TimelineLaneBars.h"

#include <QResizeEvent>

#include <algorithm>

namespace morvane {

namespace {

bool coverageShown(const EditorViewModel& model, const VideoMediaTimelineLane::WebcamLane& lane) {
    return lane.make && model.hasWebcamTrack();
}

bool revealsShown(const EditorViewModel& model, const VideoMediaTimelineLane::WebcamLane& lane) {
    return lane.make && lane.shown && lane.shown(model);
}

} // namespace

VideoMediaTimelineLane::VideoMediaTimelineLane(EditorViewModel& editor, VideoMediaEditing& overlays,
                                               WebcamLanes webcamLanes, QWidget* parent)
    : TimelineLaneView(parent), model(editor), media(overlays), webcam(std::move(webcamLanes)) {
    setAccessibleName(QStringLiteral("Дорожки медиа"));
}

VideoMediaTimelineLane::~VideoMediaTimelineLane() = default;

TimelineLane::Rows VideoMediaTimelineLane::rows(std::span<const VideoMediaOverlay> overlays) {
    return TimelineIntervalLayout::rows(
        overlays, [](const VideoMediaOverlay& overlay) { return overlay.start; },
        [](const VideoMediaOverlay& overlay) { return overlay.end; }, packing);
}

double VideoMediaTimelineLane::laneHeight(std::size_t rows,
                                          const std::vector<double>& webcamHeights) {
    double total = double(rows) * rowHeight;
    for (const double height : webcamHeights)
        total += height;
    const std::size_t children = rows + webcamHeights.size();
    return children > 0 ? total + double(children - 1) * spacing : 0;
}

std::vector<double> VideoMediaTimelineLane::webcamHeights(const EditorViewModel& model,
                                                          const WebcamLanes& webcam) {
    std::vector<double> heights;
    if (coverageShown(model, webcam.coverage))
        heights.push_back(webcam.coverage.height);
    if (revealsShown(model, webcam.reveals))
        heights.push_back(webcam.reveals.height);
    return heights;
}

TimelineLane VideoMediaTimelineLane::registration(EditorViewModel& model, VideoMediaEditing& media,
                                                  WebcamLanes webcam) {
    TimelineLane lane;
    lane.kind = kind;
    lane.order = 4; // after the texts, before the dynamic overlays
    lane.items = [&media](const EditorViewModel&) {
        return laneIntervals(media.selectionVideoMedia());
    };
    lane.packing = packing;
    lane.gesture = VideoMediaEditing::adjustingGesture;
    lane.height = [webcam](const EditorViewModel& editor, const TimelineLane::Rows& rows) {
        return laneHeight(rows.size(), webcamHeights(editor, webcam));
    };
    lane.makeView = [&model, &media, webcam](QWidget* parent) -> TimelineLaneView* {
        return new VideoMediaTimelineLane(model, media, webcam, parent);
    };
    return lane;
}

void VideoMediaTimelineLane::setRows(const TimelineLane::Rows& rows) {
    shownRows = rows;
    refresh();
}

EffectTimelineInterval* VideoMediaTimelineLane::bar(const QUuid& id) const {
    return shownLaneBar(bars, id);
}

std::vector<QWidget*> VideoMediaTimelineLane::webcamLaneViews() const {
    std::vector<QWidget*> views;
    for (QWidget* view : {coverageView, revealView})
        if (view && !view->isHidden())
            views.push_back(view);
    return views;
}

VideoMediaTimelineLane::OverlayBar& VideoMediaTimelineLane::barFor(const QUuid& id) {
    auto found = bars.find(id);
    if (found != bars.end())
        return found->second;
    OverlayBar made;
    made.bar = new EffectTimelineInterval({}, this);
    made.bar->onSelect = [this, id] { media.selectVideoMedia(id); };
    made.bar->onChange = [this, id](double start, double end) {
        media.setVideoMediaRange(id, start, end);
    };
    made.bar->onEditingChanged = [this](bool started) {
        if (started)
            media.beginVideoMediaAdjustment(true);
        else
            media.endVideoMediaAdjustment();
    };
    made.bar->focusTimeline = [this](bool deletion) {
        TimelineInputView::returnFocus(window(), deletion);
    };
    return bars.emplace(id, made).first->second;
}

void VideoMediaTimelineLane::refresh() {
    setEnabled(!model.isBusy());
    const CowVector<VideoMediaOverlay>& overlays = media.selectionVideoMedia();
    const std::optional<QUuid> selectedID = media.selectedVideoMediaID();
    const double w = width();
    const auto find = [&](const QUuid& id) -> const VideoMediaOverlay* {
        const auto found = std::find_if(overlays.begin(), overlays.end(),
                                        [&](const VideoMediaOverlay& o) { return o.id == id; });
        return found == overlays.end() ? nullptr : &*found;
    };

    // The webcam lanes first, each made when it first shows.
    double y = 0;
    const auto place = [&](QWidget*& view, const WebcamLane& lane, bool shown) {
        if (shown && !view)
            view = lane.make(this);
        if (!view)
            return;
        view->setVisible(shown);
        if (!shown)
            return;
        view->setGeometry(QRectF(0, y, w, lane.height).toRect());
        y += lane.height + spacing;
    };
    place(coverageView, webcam.coverage, coverageShown(model, webcam.coverage));
    place(revealView, webcam.reveals, revealsShown(model, webcam.reveals));

    fitLaneBars(
        *this, shownRows, [&](const QUuid& id) { return find(id) != nullptr; },
        [](qint64 n) { return QStringLiteral("Дорожка медиа %1").arg(n); }, bars, rowWidgets);

    for (std::size_t k = 0; k < shownRows.size(); ++k) {
        QWidget* row = rowWidgets[k];
        row->setGeometry(QRectF(0, y + double(k) * (rowHeight + spacing), w, rowHeight).toRect());
        EffectTimelineInterval* selectedBar = nullptr;
        for (const QUuid& id : shownRows[k]) {
            // An id without an overlay leaves its place empty.
            const VideoMediaOverlay* overlay = find(id);
            if (!overlay)
                continue;
            OverlayBar& made = barFor(id);
            const bool selected = selectedID == id;
            showLaneBar(*made.bar, *row,
                        {.title = overlay->name,
                         .icon = overlay->kind == VideoMediaKind::video ? QStringLiteral("film")
                                                                        : QStringLiteral("photo"),
                         .start = overlay->start,
                         .end = overlay->end,
                         .duration = model.duration(),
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

void VideoMediaTimelineLane::paintEvent(QPaintEvent*) {
    paintLaneRows(*this, rowWidgets, EditorTheme::withOpacity(EditorTheme::accent(), 0.04));
}

void VideoMediaTimelineLane::resizeEvent(QResizeEvent* event) {
    TimelineLaneView::resizeEvent(event);
    if (event->size().width() != event->oldSize().width())
        refresh();
}

void VideoMediaTimelineLane::showEvent(QShowEvent* event) {
    TimelineLaneView::showEvent(event);
    refresh();
}

} // namespace morvane
