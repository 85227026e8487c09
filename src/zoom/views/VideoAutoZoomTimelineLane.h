#pragma once

#include "timeline/views/TimelineLane.h"
#include "timeline/views/TimelineLaneView.h"
#include "tracking/VideoAutoZoom.h"

#include <QUuid>

#include <map>
#include <vector>

namespace morvane {

class EditorViewModel;
class EffectTimelineInterval;
class VideoAutoZoomEditing;

// The auto-zoom lane of the timeline: the rows the panel packed, one bar per zoom of the
// selection, titled by the zoom's place in the whole list, the selected bar above the others of
// its row. A bar selects its zoom on a click, moves it by its body and trims it by its grips,
// each drag one auto-zoom adjustment (one undo step). Under a row that holds a tracked zoom lies
// the place of the lost-object strip (`reviewStrip`). The lane keeps no state of its own and
// ignores input while the editor is busy.
class VideoAutoZoomTimelineLane : public TimelineLaneView {
    Q_OBJECT
public:
    static constexpr double rowHeight = 24;
    // A row and the spacing under it.
    static constexpr double rowPitch = 28;
    // The lost-object strip under a row with a tracked zoom, and the spacing under it.
    static constexpr double reviewHeight = 4;
    static constexpr double reviewPitch = 8;
    static inline const QString kind = QStringLiteral("autoZoom");

    VideoAutoZoomTimelineLane(EditorViewModel& model, VideoAutoZoomEditing& zooms,
                              QWidget* parent = nullptr);
    ~VideoAutoZoomTimelineLane() override;

    // "Приближение n", or "Слежение n" for a tracked zoom; n from 1 in the whole list.
    static QString title(const VideoAutoZoom& zoom, int number);
    // The points the lane needs for `rows` rows of which `trackedRows` hold a tracked zoom; none
    // without rows.
    static double laneHeight(std::size_t rows, std::size_t trackedRows);
    // How many of `rows` hold a zoom of `zooms` that is tracked.
    static std::size_t trackedRowCount(const TimelineLane::Rows& rows,
                                       const CowVector<VideoAutoZoom>& zooms);
    // The lane's registration with the timeline panel: after the blur lanes.
    static TimelineLane registration(EditorViewModel& model, VideoAutoZoomEditing& zooms);

    void setRows(const TimelineLane::Rows& rows) override;

    // The bar of a zoom on the lane, null when it has none.
    EffectTimelineInterval* bar(const QUuid& id) const;
    // The row widgets, and the strip place under row `row` (hidden when the row holds no
    // tracked zoom; null past the rows).
    const std::vector<QWidget*>& rowWidgets() const { return rowViews; }
    QWidget* reviewStrip(std::size_t row) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct ZoomBar {
        EffectTimelineInterval* bar = nullptr;
    };

    void refresh();
    ZoomBar& barFor(const QUuid& id);

    EditorViewModel& model;
    VideoAutoZoomEditing& zooms;
    TimelineLane::Rows shownRows;
    std::vector<QWidget*> rowViews;
    // One strip place per row, under it.
    std::vector<QWidget*> reviewViews;
    std::map<QUuid, ZoomBar> bars;
};

} // namespace morvane
