/*
 * Turns a tracked zoom's path into orange bars over the stretches where its samples are not
 * confident. The data passes through two static steps: lostSpans() finds the stretches in seconds,
 * and bars() scales them to widget points. paint() chains the two, so the widget's own
 * paintEvent() and a lane that draws the strip itself get the same picture. The widget only keeps
 * the last values given to setTracking() and works the bars out again at each paint.
 */
#include "zoom/views/TrackedZoomReviewLane.h"

#include "controls/EditorTheme.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

// Spans closer than this are one bar.
constexpr double joinTolerance = 1e-6;
constexpr double shortestDuration = 0.001;

} // namespace

TrackedZoomReviewLane::TrackedZoomReviewLane(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("autozoom.track.review.lane"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QStringLiteral("Участки потери объекта"));
    setFixedHeight(height);
}

// An empty path clears the strip, since paintEvent() then draws nothing.
void TrackedZoomReviewLane::setTracking(std::optional<VideoAutoZoomTracking> path,
                                        double laneDuration, double zoomStart, double zoomEnd) {
    tracking = std::move(path);
    duration = laneDuration;
    start = zoomStart;
    end = zoomEnd;
    update();
}

std::vector<TrackedZoomReviewLane::Span>
TrackedZoomReviewLane::lostSpans(const VideoAutoZoomTracking& tracking, double start, double end) {
    std::vector<Span> spans;
    const VideoBlurRegion& region = tracking.region;
    if (!region.samples)
        return spans;
    const std::vector<ReframeSample>& samples = region.samples->vector();
    for (std::size_t k = 0; k < samples.size(); ++k) {
        if (samples[k].confident)
            continue;
        // With samples lost at 1 and 2 s and confident again at 3 s, the loop yields 1–2 and 2–3,
        // joined below into 1–3.
        const double next = k + 1 < samples.size() ? samples[k + 1].time : region.end;
        const double lower = std::max({samples[k].time, start, region.start});
        const double upper = std::min({next, region.end, end});
        // Written as a negation so that a NaN bound is dropped along with empty and reversed
        // spans.
        if (!(lower < upper))
            continue;
        if (!spans.empty() && std::abs(spans.back().upper - lower) <= joinTolerance)
            spans.back().upper = upper;
        else
            spans.push_back({lower, upper});
    }
    return spans;
}

std::vector<QRectF> TrackedZoomReviewLane::bars(const std::vector<Span>& spans, double duration,
                                                double width) {
    const double d = std::max(duration, shortestDuration);
    std::vector<QRectF> result;
    const std::size_t count = std::min(spans.size(), maximumBars);
    result.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const Span& span = spans[i];
        // A span of 2–3 s on a 10 s lane 500 points wide gives a bar at 100, 50 wide. Widening a
        // short bar moves only its right edge.
        result.emplace_back(span.lower * width / d, 0,
                            std::max((span.upper - span.lower) * width / d, shortestBar), height);
    }
    return result;
}

void TrackedZoomReviewLane::paint(QPainter& painter, QPointF origin, double width,
                                  const VideoAutoZoomTracking& tracking, double duration,
                                  double start, double end) {
    for (const QRectF& bar : bars(lostSpans(tracking, start, end), duration, width))
        painter.fillRect(bar.translated(origin), EditorTheme::systemOrange());
}

void TrackedZoomReviewLane::paintEvent(QPaintEvent*) {
    if (!tracking)
        return;
    QPainter painter(this);
    paint(painter, QPointF(0, 0), width(), *tracking, duration, start, end);
}

} // namespace morvane
