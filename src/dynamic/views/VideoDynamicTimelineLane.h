#pragma once

#include "dynamic/VideoDynamicOverlay.h"
#include "platform/CowVector.h"
#include "timeline/views/TimelineLane.h"
#include "timeline/views/TimelineLaneView.h"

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
class VideoDynamicTimelineLane : public TimelineLaneView {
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

    void setRows(const TimelineLane::Rows& rows) override;

    // The bar of an overlay on the lane, null when it has none.
    EffectTimelineInterval* bar(const QUuid& id) const;
    const std::vector<QWidget*>& rowWidgets() const { return rowViews; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct OverlayBar {
        EffectTimelineInterval* bar = nullptr;
    };

    void refresh();
    OverlayBar& barFor(const QUuid& id);

    EditorViewModel& model;
    VideoDynamicEditing& dynamics;
    TimelineLane::Rows shownRows;
    // One row widget per row (an accessibility container), one bar per overlay of the rows.
    std::vector<QWidget*> rowViews;
    std::map<QUuid, OverlayBar> bars;
};

} // namespace morvane
