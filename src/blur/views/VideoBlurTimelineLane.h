#pragma once

#include "timeline/views/TimelineBarLaneView.h"
#include "timeline/views/TimelineLane.h"
#include "tracking/VideoBlurRegion.h"

#include <QUuid>

#include <map>
#include <vector>

class QToolButton;

namespace morvane {

class EditorViewModel;
class EffectTimelineInterval;
class VideoBlurEditing;

// The blur lane of the timeline: the rows the panel packed, one bar per blur region of the
// selection, the selected bar above the others of its row, and over each bar a diamond for each
// of its manual keys. A bar selects its region on a click, moves it by its body and trims it by
// its grips, each drag one blur adjustment (one undo step); a diamond selects the region and
// takes the playhead to its key. The lane keeps no state of its own and ignores input while the
// editor is busy.
class VideoBlurTimelineLane : public TimelineBarLaneView {
    Q_OBJECT
public:
    static constexpr double rowHeight = 24;
    // A row and the spacing under it.
    static constexpr double rowPitch = 28;
    // A key's diamond: its clickable frame, and the nearest its centre comes to a lane end.
    static constexpr double markWidth = 14;
    static constexpr double markInset = 7;
    static inline const QString kind = QStringLiteral("blur");

    VideoBlurTimelineLane(EditorViewModel& model, VideoBlurEditing& blur,
                          QWidget* parent = nullptr);
    ~VideoBlurTimelineLane() override;

    // The bar's title: the trimmed name, else by the region's place n in the list (from 1)
    // "Размытие n", or with the blur off "Коррекция объекта n" ("Коррекция фона n" inverted).
    static QString title(const VideoBlurRegion& region, int number);
    // The centre of a key's diamond at `time` on a lane `width` points wide for `duration`
    // seconds (at least 0.001), never nearer than 7 points to either end.
    static double markX(double time, double width, double duration);
    // The points the lane needs for `rows` rows: none without rows.
    static double laneHeight(std::size_t rows);
    // The lane's registration with the timeline panel: after the speed lanes.
    static TimelineLane registration(EditorViewModel& model, VideoBlurEditing& blur);

    // The key diamonds shown, in row order, then bar order, then key order.
    std::vector<QToolButton*> marks() const;

private:
    void refresh() override;
    BarActions barActions(const QUuid& id) override;
    // The next diamond of this refresh, reused from the last one where there is one.
    QToolButton* mark(std::size_t index, QWidget* row);

    EditorViewModel& model;
    VideoBlurEditing& blur;
    // The diamonds, the first `markCount` of them shown.
    std::vector<QToolButton*> markViews;
    std::size_t markCount = 0;
};

} // namespace morvane
