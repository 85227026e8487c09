#pragma once

#include "dynamic/VideoDynamicOverlay.h"
#include "platform/CowVector.h"
#include "timeline/views/TimelineBarLaneView.h"
#include "timeline/views/TimelineLane.h"

#include <QUuid>

#include <map>
#include <vector>

namespace morvane {

class EditorViewModel;
class EffectTimelineInterval;
class VideoDynamicEditing;

// The lane of the stopwatches, countdowns and counters: the rows the panel packed, one bar per
// overlay of the selection titled with its kind, the selected bar above the others of its row.
// A bar first closes any typing in the dynamic inspector, then selects its overlay on a click,
// moves it by its body (the overlay's clock moves along) and trims it by its grips, each drag
// one dynamic adjustment (one undo step). The panel keeps the rows of a drag's start until the
// drag ends. The lane keeps no state of its own and ignores input while the editor is busy.
class VideoDynamicTimelineLane : public TimelineBarLaneView {
    Q_OBJECT
public:
    static constexpr double rowHeight = 24;
    // A row and the spacing under it: three rows stack to 78 points.
    static constexpr double rowPitch = 27;
    static inline const QString kind = QStringLiteral("dynamic");

    VideoDynamicTimelineLane(EditorViewModel& model, VideoDynamicEditing& dynamics,
                             QWidget* parent = nullptr);
    ~VideoDynamicTimelineLane() override;

    // The overlays packed into rows of ids: by start, end, then id text, each into the first
    // row whose last end is at most its start.
    static TimelineLane::Rows rows(const CowVector<VideoDynamicOverlay>& overlays);
    // The points the panel reserves for `rows` rows: 28 a row and 3 more; none without rows.
    static double laneHeight(std::size_t rows);
    // The lane's registration with the timeline panel: after the media, before the audio.
    static TimelineLane registration(EditorViewModel& model, VideoDynamicEditing& dynamics);

    const std::vector<QWidget*>& rowWidgets() const { return laneRows; }

private:
    void refresh() override;
    BarActions barActions(const QUuid& id) override;

    EditorViewModel& model;
    VideoDynamicEditing& dynamics;
};

} // namespace morvane
