#pragma once

#include "tracking/VideoAutoZoomTracking.h"

#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <optional>
#include <vector>

class QPainter;

namespace morvane {

// The thin strip of the auto-zoom lane that marks in orange where the tracker lost the object:
// one bar per lost span of the zoom's path, 4 points high, at least 2 points wide, placed on a
// lane of `duration` seconds across the widget's width. Takes no clicks.
class TrackedZoomReviewLane : public QWidget {
    Q_OBJECT
public:
    static constexpr int height = 4;
    static constexpr double shortestBar = 2;
    static constexpr std::size_t maximumBars = 1000;

    struct Span {
        double lower = 0;
        double upper = 0;
        bool operator==(const Span&) const = default;
    };

    explicit TrackedZoomReviewLane(QWidget* parent = nullptr);

    // The path, the seconds the width covers, and the zoom's interval.
    void setTracking(std::optional<VideoAutoZoomTracking> tracking, double duration, double start,
                     double end);

    // The spans from each lost sample to the next sample (the region's end after the last),
    // clipped to the lane's and the region's intervals, neighbours within 1e-6 s joined.
    static std::vector<Span> lostSpans(const VideoAutoZoomTracking& tracking, double start,
                                       double end);
    // The bars of the first 1000 spans on a lane `width` points wide covering `duration`
    // seconds (at least 0.001).
    static std::vector<QRectF> bars(const std::vector<Span>& spans, double duration, double width);
    // Draws the strip with its top left corner at `origin`, for a lane that paints it itself.
    static void paint(QPainter& painter, QPointF origin, double width,
                      const VideoAutoZoomTracking& tracking, double duration, double start,
                      double end);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<VideoAutoZoomTracking> tracking;
    double duration = 0;
    double start = 0;
    double end = 0;
};

} // namespace morvane
