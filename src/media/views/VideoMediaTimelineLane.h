#pragma once

#include "media/VideoMediaOverlay.h"
#include "timeline/TimelineIntervalLayout.h"
#include "timeline/views/TimelineBarLaneView.h"
#include "timeline/views/TimelineLane.h"

#include <QUuid>

#include <functional>
#include <map>
#include <span>
#include <vector>

namespace morvane {

class EditorViewModel;
class EffectTimelineInterval;
class VideoMediaEditing;

// A lane of the webcam recording drawn above the media rows, made by the webcam feature.
struct VideoMediaWebcamLane {
    std::function<QWidget*(QWidget* parent)> make;
    double height = 24;
    // Shown while this holds (the coverage lane: while the project has a webcam recording,
    // whatever this says).
    std::function<bool(const EditorViewModel&)> shown;
};

// The two webcam lanes; a lane without `make` is never shown.
struct VideoMediaWebcamLanes {
    VideoMediaWebcamLane coverage;
    VideoMediaWebcamLane reveals;
};

// The media lane of the timeline: on top the webcam lanes (the recording's coverage while the
// project has a webcam recording, its reveals while there are any), then the rows the panel
// packed, one bar per inserted picture or video of the selection (webcam pieces included). A
// bar selects its overlay on a click, moves it by its body and trims it by its grips within the
// media commands' limits, each drag one media adjustment (one undo step). The lane keeps no
// state of its own and ignores input while the editor is busy.
class VideoMediaTimelineLane : public TimelineBarLaneView {
    Q_OBJECT
public:
    static constexpr double rowHeight = 24;
    // Between the lanes of the stack (webcam lanes and rows).
    static constexpr double spacing = 4;
    static inline const QString kind = QStringLiteral("media");
    // Overlays are packed as clips: one may start a microsecond before the row's last one ends;
    // equal ones keep their list order.
    static constexpr TimelineIntervalLayout::Options packing =
        TimelineIntervalLayout::microsecondSlackRows;

    using WebcamLane = VideoMediaWebcamLane;
    using WebcamLanes = VideoMediaWebcamLanes;

    VideoMediaTimelineLane(EditorViewModel& model, VideoMediaEditing& media,
                           WebcamLanes webcam = {}, QWidget* parent = nullptr);
    ~VideoMediaTimelineLane() override;

    // The overlays packed into rows that never overlap.
    static TimelineLane::Rows rows(std::span<const VideoMediaOverlay> overlays);
    // The points the lane needs: the shown webcam lanes and `rows` rows, 4 points between
    // them; none for nothing.
    static double laneHeight(std::size_t rows, const std::vector<double>& webcamHeights = {});
    // The heights of the webcam lanes that show now, top first.
    static std::vector<double> webcamHeights(const EditorViewModel& model,
                                             const WebcamLanes& webcam);
    // The lane's registration with the timeline panel: after the texts, before the dynamic
    // overlays.
    static TimelineLane registration(EditorViewModel& model, VideoMediaEditing& media,
                                     WebcamLanes webcam = {});

    // The webcam lanes shown now, top first.
    std::vector<QWidget*> webcamLaneViews() const;
    // The row widgets, top first.
    const std::vector<QWidget*>& rowViews() const { return laneRows; }

private:
    void refresh() override;
    BarActions barActions(const QUuid& id) override;

    EditorViewModel& model;
    VideoMediaEditing& media;
    WebcamLanes webcam;
    // The webcam lanes' views, made on first use.
    QWidget* coverageView = nullptr;
    QWidget* revealView = nullptr;
};

} // namespace morvane
