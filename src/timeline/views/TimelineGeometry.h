#pragma once

#include "timeline/TimelineVisibleRange.h"
#include "timeline/views/TimelineRulerTick.h"

#include <functional>
#include <optional>
#include <span>
#include <vector>

// The arithmetic of the timeline panel, in device-independent points: where a time lies on the
// zoomed content, the zoom limits, the ruler's ticks and labels, the keyframe marks and the
// clamped places of the handles, grips and cursor. Pure functions, safe on any thread.
namespace morvane::TimelineGeometry {

// Height of the main strip and what the panel leaves out of its base height for it.
inline constexpr double filmstripHeight = 68.8;
inline constexpr double filmstripReduction = 86 - 68.8;
inline constexpr double rulerHeight = 23;
inline constexpr double laneSpacing = 7;
inline constexpr double manualLaneHeight = 24;
// The lanes' height the timeline area shows before it scrolls vertically.
inline constexpr double visibleLanesHeight = 168;

// x = width × clamp(time / max(duration, 0.001), 0, 1).
double x(double time, double duration, double width);
// The time at x: clamp(x / width, 0, 1) × duration (0 on an empty width).
double time(double x, double width, double duration);

// The largest zoom: 64 without the waveform; with it 2^ceil(log2(duration / 0.6)) within
// [64, 262144].
double maximumZoom(bool showsWaveform, double duration);
double zoomedOut(double zoom);
double zoomedIn(double zoom, double maximum);
// The zoom at which IN–OUT (`selected` s, at least 0.1) fills about 65 % of the view.
double fittingZoom(double selected, double duration, double maximum);
// The scroll content's width at a zoom: max(visible × zoom, 1).
double contentWidth(double visibleWidth, double zoom);

struct Ticks {
    std::vector<TimelineRulerTick> ticks;
    bool includeMilliseconds = false;
};
// The ticks of the visible window: the content cut into max(4, trunc(zoom × 6)) divisions,
// those inside [window.start, window.start + window.width]; milliseconds when two neighbours
// are less than 1 s apart in either time. `output` maps a display time after speed changes.
Ticks rulerTicks(double zoom, TimelineVisibleRange window, double contentWidth,
                 double sourceDuration, const std::function<double(double)>& output);

// Which ruler labels fit (index into the widths and its x): the first always, others only
// 10 points clear of the previous one and of the last label's right-aligned slot.
struct PlacedLabel {
    int index = 0;
    double x = 0;
    bool operator==(const PlacedLabel&) const = default;
};
std::vector<PlacedLabel> placedLabels(std::span<const double> positions,
                                      std::span<const double> labelWidths, double width);
// A tick mark's x: never past width − 1.
double tickX(double position, double width);

// The keyframe diamonds drawn on a lane `width` wide: one every 8 points at least, a label
// only where it fits whole and 104 points after the previous one.
struct KeyframeMark {
    double time = 0;
    double x = 0;
    bool labelled = false;
    bool operator==(const KeyframeMark&) const = default;
};
std::vector<KeyframeMark> keyframeMarks(std::span<const double> keyframes, double duration,
                                        double width);
// Where a click at `clickX` moves the cursor: the nearest keyframe within 12 points (the
// earlier of two equally near), else the clicked time.
double keyframeTarget(std::span<const double> keyframes, double duration, double width,
                      double clickX);

// Centre of an IN or OUT handle 30 points wide: inside [15, width − 15].
double handleCentre(double x, double width);
// Centre of a trim grip: 5 points inside either end.
double gripCentre(double x, double width);
// Width of one of `count` thumbnail cells with 1-point gaps (at least 1).
double thumbnailCellWidth(double width, int count);
// The cursor line's left edge and the head's: inside [0, width − 1.5] and [0, width − 9].
double cursorLineX(double x, double width);
double cursorHeadX(double x, double width);
// Height of the timeline area: the ruler, the strip and at most 168 points of lanes.
double timelineAreaHeight(bool showsManualLane, double effectLanesHeight);
// The y of the main strip's top in the scroll content.
double trackTop(bool showsManualLane);

// The heights the panel reserves for the effect lanes, by their rows (0 rows: nothing).
// Lanes of 24-point rows 4 points apart (blur, text, audio).
double stackedLaneHeight(int rows);
// The speed lane: 38-point rows.
double speedLaneHeight(int rows);
// The auto-zoom lane: 28-point rows, 8 more for each row holding a tracked zoom.
double autoZoomLaneHeight(int rows, int trackedRows);
// The dynamic-overlay lane: 28-point rows.
double dynamicLaneHeight(int rows);
// The media lane: its rows, a 15-point webcam coverage row and a 24-point reveal row.
double mediaLaneHeight(int rows, bool webcam, bool reveals);

} // namespace morvane::TimelineGeometry
