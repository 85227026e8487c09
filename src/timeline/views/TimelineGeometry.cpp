/*
 * Converts between times and points and derives the panel's zooms, marks and heights from plain
 * arguments, with no state kept between calls. Positions are clamped to the content, so a time
 * past the end lands on its edge. The ruler works in two steps: rulerTicks gives positions as
 * fractions of the window, and placedLabels and tickX turn such fractions into points. The lane
 * heights are sums that must match how the lanes lay out their rows.
 */
#include "timeline/views/TimelineGeometry.h"

#include "core/KeyframeMath.h"

#include <algorithm>
#include <cmath>

namespace morvane::TimelineGeometry {

double x(double time, double duration, double width) {
    return width * KeyframeMath::clamped(time / std::max(duration, 0.001), 0, 1);
}

double time(double x, double width, double duration) {
    // Written as a negation so that a NaN width also gives 0.
    if (!(width > 0))
        return 0;
    return KeyframeMath::clamped(x / width, 0, 1) * duration;
}

double maximumZoom(bool showsWaveform, double duration) {
    if (!showsWaveform || !std::isfinite(duration) || duration <= 0.6)
        return 64;
    // Rounds up to a power of two, which doubling from 1 reaches exactly: 60 s / 0.6 is 100, so
    // the limit is 128.
    const double zoom = std::exp2(std::ceil(std::log2(duration / 0.6)));
    return std::max(std::min(zoom, 262144.0), 64.0);
}

double zoomedOut(double zoom) {
    return std::max(zoom * 0.5, 1.0);
}

double zoomedIn(double zoom, double maximum) {
    return std::min(zoom * 2, maximum);
}

double fittingZoom(double selected, double duration, double maximum) {
    const double range = selected <= 0.1 ? 0.1 : selected;
    // Rounding down keeps the range within 65 % of the view: 10 s of 120 s gives 7.8, so zoom 7.
    // The lower limit of 1 applies when the range is most of the duration.
    return std::min(std::max(std::floor(duration / range * 0.65), 1.0), maximum);
}

double contentWidth(double visibleWidth, double zoom) {
    return std::max(visibleWidth * zoom, 1.0);
}

Ticks rulerTicks(double zoom, TimelineVisibleRange window, double contentWidth,
                 double sourceDuration, const std::function<double(double)>& output) {
    // At zoom 1 and 600 points there are 6 divisions of 100; a window from 150, 300 wide, takes
    // ticks 2 to 4, at 1/6, 1/2 and 5/6 of it.
    const int divisions = std::max(4, int(std::trunc(zoom * 6)));
    const double step = contentWidth / divisions;
    Ticks result;
    if (!(step > 0) || !(window.width > 0))
        return result;
    const int lo = std::clamp(int(std::ceil(window.start / step)), 0, divisions);
    // Kept at `lo` or above, so a window lying between two divisions still yields the next one.
    const int hi =
        std::min(std::max(int(std::floor((window.start + window.width) / step)), lo), divisions);
    for (int i = lo; i <= hi; ++i) {
        const double authored = sourceDuration * i / divisions;
        result.ticks.push_back(
            {(step * i - window.start) / window.width, authored, output(authored)});
    }
    // Both times are compared because speed changes them apart: ticks 2 s apart in the source are
    // 0.5 s apart at fourfold speed. A single tick leaves the flag off.
    for (std::size_t i = 1; i < result.ticks.size(); ++i) {
        const auto& a = result.ticks[i - 1];
        const auto& b = result.ticks[i];
        if (b.authored - a.authored < 1 || b.output - a.output < 1)
            result.includeMilliseconds = true;
    }
    return result;
}

// `labelWidths` needs an entry for each position. With 40-point labels on 300 points, positions 0,
// 0.5, 0.85 and 1 place the first, second and last: the third would end at 295, too near the last
// one's slot at 260.
std::vector<PlacedLabel> placedLabels(std::span<const double> positions,
                                      std::span<const double> labelWidths, double width) {
    std::vector<PlacedLabel> placed;
    if (positions.empty())
        return placed;
    const double lastLimit = std::max(0.0, width - labelWidths.back());
    double previousRight = -10;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const double x = std::min(std::max(width - labelWidths[i], 0.0), width * positions[i]);
        const double right = x + labelWidths[i];
        const bool last = i + 1 == positions.size();
        if (i == 0 || (x >= previousRight + 10 && (last || lastLimit >= right + 10))) {
            placed.push_back({int(i), x});
            previousRight = right;
        }
    }
    return placed;
}

double tickX(double position, double width) {
    return std::min(width - 1, width * position);
}

// Expects ascending times, since a mark left of the last kept one is dropped. For 10 s on 300
// points, keyframes at 1, 1.2, 3 and 5 s lie at 30, 36, 90 and 150: the second is dropped, the
// third gets no label as the next may start at 142, and the fourth is labelled.
std::vector<KeyframeMark> keyframeMarks(std::span<const double> keyframes, double duration,
                                        double width) {
    std::vector<KeyframeMark> marks;
    double lastX = -10;
    double nextLabelX = -1;
    for (const double keyframe : keyframes) {
        const double at = std::min(std::max(x(keyframe, duration, width), 5.0), width - 5);
        if (at - lastX < 8)
            continue;
        lastX = at;
        const double labelX = at + 8;
        const bool labelled = labelX >= nextLabelX && labelX + 94 <= width;
        if (labelled)
            nextLabelX = labelX + 104;
        marks.push_back({keyframe, at, labelled});
    }
    return marks;
}

double keyframeTarget(std::span<const double> keyframes, double duration, double width,
                      double clickX) {
    const double clicked = time(clickX, width, duration);
    if (keyframes.empty())
        return clicked;
    const double* nearest = &keyframes.front();
    for (const double& keyframe : keyframes)
        if (std::abs(keyframe - clicked) < std::abs(*nearest - clicked))
            nearest = &keyframe;
    // The nearest is chosen by time but accepted by points, so the reach in seconds shrinks with
    // zoom: 60 s on 600 points gives 1.2 s.
    return std::abs(x(*nearest, duration, width) - clickX) <= 12 ? *nearest : clicked;
}

double handleCentre(double x, double width) {
    // The lower limit is applied last, so a width under 30 gives 15; std::clamp would not allow
    // such crossed limits.
    return std::max(std::min(x, width - 15), 15.0);
}

double gripCentre(double x, double width) {
    return std::max(std::min(x, width - 5), 5.0);
}

double thumbnailCellWidth(double width, int count) {
    return count > 0 ? std::max(width / count - 1, 1.0) : std::max(width, 1.0);
}

double cursorLineX(double x, double width) {
    return std::max(std::min(x, width - 1.5), 0.0);
}

double cursorHeadX(double x, double width) {
    return std::max(std::min(cursorLineX(x, width) - 4, width - 9), 0.0);
}

double timelineAreaHeight(bool showsManualLane, double effectLanesHeight) {
    // The two bases differ by 31, the manual lane's 24 and its spacing of 7. Without that lane,
    // 200 points of effect lanes count as 168, giving 283.8.
    const double base = showsManualLane ? 164 : 133;
    return base - filmstripReduction + std::min(effectLanesHeight, visibleLanesHeight);
}

double trackTop(bool showsManualLane) {
    return rulerHeight + laneSpacing + (showsManualLane ? manualLaneHeight + laneSpacing : 0);
}

double stackedLaneHeight(int rows) {
    return rows > 0 ? rows * 24 + (rows - 1) * 4 + 7 : 0;
}

double speedLaneHeight(int rows) {
    return rows > 0 ? rows * 38 + 3 : 0;
}

double autoZoomLaneHeight(int rows, int trackedRows) {
    // Two rows, one of them tracked, take 56 + 8 + 3 = 67.
    return rows > 0 ? rows * 28 + trackedRows * 8 + 3 : 0;
}

double dynamicLaneHeight(int rows) {
    return rows > 0 ? rows * 28 + 3 : 0;
}

double mediaLaneHeight(int rows, bool webcam, bool reveals) {
    // A reveal row alone reserves nothing; it counts only beside media rows or the webcam.
    if (rows <= 0 && !webcam)
        return 0;
    const int coverage = webcam ? 1 : 0;
    const int revealRow = reveals ? 1 : 0;
    // Gaps lie between all kinds of row: two media rows with webcam and reveals take 48 + 15 + 24,
    // three gaps of 4 and 7 more, 106 in all.
    return rows * 24 + coverage * 15 + revealRow * 24 +
           std::max(0, rows + coverage + revealRow - 1) * 4 + 7;
}

} // namespace morvane::TimelineGeometry
