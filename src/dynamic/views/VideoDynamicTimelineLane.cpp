/*
 * Connects the overlays of the selection to the timeline: it registers their intervals and height
 * with the panel, draws a bar for each and turns bar gestures into editing commands. The
 * registration and rows() name the same packing, so both arrange overlays alike. Bars refer to
 * overlays by id and look them up in the current list at each refresh. Commands go to the editing
 * object, with each drag enclosed by a begin and an end call.
 */
#include "dynamic/views/VideoDynamicTimelineLane.h"

#include "controls/EffectTimelineInterval.h"
#include "dynamic/editing/VideoDynamicEditing.h"
#include "dynamic/views/VideoDynamicInteraction.h"
#include "editor/EditorViewModel.h"
#include "timeline/TimelineIntervalLayout.h"
#include "timeline/views/TimelineLaneBars.h"

#include <algorithm>

namespace morvane {

namespace {

// Returns a pointer into the given list, or null for an unknown id; use it only while that list is
// alive and unchanged.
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
    : TimelineBarLaneView(parent), model(editor), dynamics(dynamicEditing) {
    setObjectName(QStringLiteral("videoDynamicTimelineLane"));
    setAccessibleName(QStringLiteral("Дорожки секундомеров и счётчиков"));
}

VideoDynamicTimelineLane::~VideoDynamicTimelineLane() = default;

TimelineLane::Rows VideoDynamicTimelineLane::rows(const CowVector<VideoDynamicOverlay>& overlays) {
    return TimelineIntervalLayout::rows(laneIntervals(overlays), TimelineIntervalLayout::exactRows);
}

double VideoDynamicTimelineLane::laneHeight(std::size_t rows) {
    // Three rows reserve 3 × 28 + 3 = 87 points, while their bars, placed at a pitch of 27, span 2
    // × 27 + 24 = 78.
    return rows > 0 ? double(rows) * 28 + 3 : 0;
}

TimelineLane VideoDynamicTimelineLane::registration(EditorViewModel& model,
                                                    VideoDynamicEditing& dynamics) {
    TimelineLane lane;
    lane.kind = kind;
    lane.order = 5; // after the media, before the audio
    // The callbacks hold references to the editing object and, for makeView, the model, so both
    // must outlive the registration.
    lane.items = [&dynamics](const EditorViewModel&) {
        return laneIntervals(dynamics.selectionVideoDynamics());
    };
    // The packing of rows().
    lane.packing = TimelineIntervalLayout::exactRows;
    lane.gesture = VideoDynamicEditing::adjustingGesture;
    lane.height = [&dynamics](const EditorViewModel&, const TimelineLane::Rows& rows) {
        // Without overlays in the selection the lane takes no height, whatever rows are passed in.
        return dynamics.selectionVideoDynamics().empty() ? 0.0 : laneHeight(rows.size());
    };
    lane.makeView = [&model, &dynamics](QWidget* parent) -> TimelineLaneView* {
        return new VideoDynamicTimelineLane(model, dynamics, parent);
    };
    return lane;
}

// The id is captured by value because the actions are called later, when the reference passed in
// may be gone.
TimelineBarLaneView::BarActions VideoDynamicTimelineLane::barActions(const QUuid& id) {
    return {.select =
                [this, id] {
                    // A half-typed number in the inspector is committed (its own undo step)
                    // first.
                    VideoDynamicInteraction::finishEntry(model.transport());
                    // Runs after the typing has ended, so the commit happens under the old
                    // selection.
                    dynamics.selectVideoDynamic(id);
                },
            .setRange = [this, id](double start,
                                   double end) { dynamics.setVideoDynamicRange(id, start, end); },
            .adjusting =
                [this](bool started) {
                    // Each begin needs its matching end: the setRange calls between the two belong
                    // to a single adjustment.
                    if (started)
                        dynamics.beginVideoDynamicAdjustment();
                    else
                        dynamics.endVideoDynamicAdjustment();
                }};
}

void VideoDynamicTimelineLane::refresh() {
    setEnabled(!model.isBusy());
    const CowVector<VideoDynamicOverlay>& overlays = dynamics.selectionVideoDynamics();
    // Works on the rows the panel packed, with a test for ids still in the selection and a
    // numbered accessible name for the rows.
    fitRows([&](const QUuid& id) { return overlayNamed(overlays, id) != nullptr; },
            [](qint64 n) { return QStringLiteral("Дорожка счётчика %1").arg(n); });
    // A pitch of 27 with bars of 24 leaves 3 points between rows. The minimum duration is one
    // frame, so the limit follows the frame rate.
    placeRows({.pitch = rowPitch,
               .height = rowHeight,
               .duration = model.duration(),
               .minimumDuration = model.frameDuration(),
               .selected = dynamics.selectedVideoDynamicID()},
              [&](const QUuid& id, QWidget&) -> std::optional<EffectTimelineInterval::Parameters> {
                  const VideoDynamicOverlay* overlay = overlayNamed(overlays, id);
                  // Rows can be held during a drag and may still name an overlay that has left the
                  // list; such an id yields no bar parameters.
                  if (!overlay)
                      return std::nullopt;
                  return EffectTimelineInterval::Parameters{.title = title(overlay->kind),
                                                            .icon = icon(overlay->kind),
                                                            .start = overlay->start,
                                                            .end = overlay->end,
                                                            .enabled = overlay->enabled};
              });
    update();
}

} // namespace morvane
