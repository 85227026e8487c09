/*
 * Stacks the webcam lanes and the media rows from top to bottom and turns the bars' gestures into
 * media commands. registration() hands the timeline panel the callbacks for the items, the height
 * and the view. laneHeight() sums the stack while refresh() walks it with a running y, so both
 * must use the same visibility tests, heights and spacing, or the reserved height would no longer
 * fit what is placed.
 */
#include "media/views/VideoMediaTimelineLane.h"

#include "controls/EffectTimelineInterval.h"
#include "editor/EditorViewModel.h"
#include "media/editing/VideoMediaEditing.h"
#include "timeline/views/TimelineLaneBars.h"

#include <algorithm>

namespace morvane {

namespace {

// Does not consult `lane.shown`; an empty `make` counts as false and keeps the lane away even when
// a webcam track exists.
bool coverageShown(const EditorViewModel& model, const VideoMediaTimelineLane::WebcamLane& lane) {
    return lane.make && model.hasWebcamTrack();
}

// `lane.shown` is tested before it is called because calling an empty std::function throws; a
// reveals lane without that predicate stays hidden.
bool revealsShown(const EditorViewModel& model, const VideoMediaTimelineLane::WebcamLane& lane) {
    return lane.make && lane.shown && lane.shown(model);
}

} // namespace

VideoMediaTimelineLane::VideoMediaTimelineLane(EditorViewModel& editor, VideoMediaEditing& overlays,
                                               WebcamLanes webcamLanes, QWidget* parent)
    : TimelineBarLaneView(parent), model(editor), media(overlays), webcam(std::move(webcamLanes)) {
    setAccessibleName(QStringLiteral("Дорожки медиа"));
}

VideoMediaTimelineLane::~VideoMediaTimelineLane() = default;

TimelineLane::Rows VideoMediaTimelineLane::rows(std::span<const VideoMediaOverlay> overlays) {
    return TimelineIntervalLayout::rows(
        overlays, [](const VideoMediaOverlay& overlay) { return overlay.start; },
        [](const VideoMediaOverlay& overlay) { return overlay.end; }, packing);
}

// Two rows and one webcam lane of 24 give 72 plus two gaps of 4, so 80.
double VideoMediaTimelineLane::laneHeight(std::size_t rows,
                                          const std::vector<double>& webcamHeights) {
    double total = double(rows) * rowHeight;
    for (const double height : webcamHeights)
        total += height;
    const std::size_t children = rows + webcamHeights.size();
    // The test for zero also guards the subtraction: `children` is unsigned, and 0 - 1 would wrap
    // to a huge gap count.
    return children > 0 ? total + double(children - 1) * spacing : 0;
}

// Uses the same two visibility tests as refresh(), in the same order, so the heights match the
// lanes placed there.
std::vector<double> VideoMediaTimelineLane::webcamHeights(const EditorViewModel& model,
                                                          const WebcamLanes& webcam) {
    std::vector<double> heights;
    if (coverageShown(model, webcam.coverage))
        heights.push_back(webcam.coverage.height);
    if (revealsShown(model, webcam.reveals))
        heights.push_back(webcam.reveals.height);
    return heights;
}

// The callbacks hold `model` and `media` by reference, so both must outlive the registration and
// the views it makes; `webcam` is copied into them.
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

// isHidden() reports the lane's own state, so a lane that refresh() has shown is listed even while
// a parent widget is not on screen. A view not made yet is null and skipped.
std::vector<QWidget*> VideoMediaTimelineLane::webcamLaneViews() const {
    std::vector<QWidget*> views;
    for (QWidget* view : {coverageView, revealView})
        if (view && !view->isHidden())
            views.push_back(view);
    return views;
}

// Each action captures the id by value, since the actions may run after the reference passed in
// has gone.
TimelineBarLaneView::BarActions VideoMediaTimelineLane::barActions(const QUuid& id) {
    return {.select = [this, id] { media.selectVideoMedia(id); },
            .setRange = [this, id](double start,
                                   double end) { media.setVideoMediaRange(id, start, end); },
            .adjusting =
                [this](bool started) {
                    if (started)
                        media.beginVideoMediaAdjustment(true);
                    else
                        media.endVideoMediaAdjustment();
                }};
}

void VideoMediaTimelineLane::refresh() {
    setEnabled(!model.isBusy());
    const CowVector<VideoMediaOverlay>& overlays = media.selectionVideoMedia();
    const double w = width();
    // The pointer leads into the current overlay list, so it is used only within this refresh and
    // not stored.
    const auto find = [&](const QUuid& id) -> const VideoMediaOverlay* {
        const auto found = std::find_if(overlays.begin(), overlays.end(),
                                        [&](const VideoMediaOverlay& o) { return o.id == id; });
        return found == overlays.end() ? nullptr : &*found;
    };

    // The webcam lanes first, each made when it first shows.
    double y = 0;
    // Takes the view by reference so that a newly made widget lands in the member and is reused
    // later. A lane that stops showing keeps its widget but takes no space: only a shown lane
    // moves y on, by 28 for a height of 24.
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

    // An id without an overlay is reported as absent here and gets no bar parameters below; both
    // answers come from `find`.
    fitRows([&](const QUuid& id) { return find(id) != nullptr; },
            [](qint64 n) { return QStringLiteral("Дорожка медиа %1").arg(n); });
    // The rows start where the shown webcam lanes end: at 0 without any, at 56 with two lanes of
    // 24. The pitch of 28 is the row height plus the gap, and one frame is the shortest duration
    // passed on.
    placeRows({.top = y,
               .pitch = rowHeight + spacing,
               .height = rowHeight,
               .duration = model.duration(),
               .minimumDuration = model.frameDuration(),
               .selected = media.selectedVideoMediaID()},
              [&](const QUuid& id, QWidget&) -> std::optional<EffectTimelineInterval::Parameters> {
                  const VideoMediaOverlay* overlay = find(id);
                  if (!overlay)
                      return std::nullopt;
                  return EffectTimelineInterval::Parameters{
                      .title = overlay->name,
                      .icon = overlay->kind == VideoMediaKind::video ? QStringLiteral("film")
                                                                     : QStringLiteral("photo"),
                      .start = overlay->start,
                      .end = overlay->end,
                      .enabled = overlay->enabled};
              });
    update();
}

} // namespace morvane
