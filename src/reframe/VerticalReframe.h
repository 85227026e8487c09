#pragma once

#include "core/ReframeSample.h"
#include "core/SubjectBox.h"
#include "platform/CowVector.h"
#include "platform/Json.h"
#include "reframe/ManualReframeRange.h"
#include "reframe/StackedLayout.h"
#include "timeline/BaseTimelineRange.h"

#include <QRectF>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace morvane {

struct TimedVerticalReframe;

// The 9:16 plan of a clip: a crop window of fixed pixel size that follows the tracked samples,
// manual ranges with keys, repair ranges in which tracking wins over the keys, an optional
// two-halves or smart layout, and optionally montage-wide slices with plans of their own.
// Times are seconds on the plan's own axis; positions are normalised to the source frame.
struct VerticalReframe {
    static constexpr std::size_t maximumSampleCount = 300000;
    static constexpr std::size_t maximumRangeCount = 1000;
    static constexpr std::size_t maximumSliceCount = 10000;
    static constexpr std::int64_t maximumSourceSide = 32768;

    double start = 0;
    double end = 0;
    std::int64_t sourceWidth = 0;
    std::int64_t sourceHeight = 0;
    // The box tracking started from (the whole frame for layout plans).
    SubjectBox subject;
    // 1080 or 720.
    std::int64_t outputWidth = 720;
    // The tracked crop centre, times strictly increasing.
    CowVector<ReframeSample> samples;
    // Sorted, not overlapping.
    std::vector<ManualReframeRange> manualRanges;
    std::optional<StackedLayout> stackedLayout;
    // Present: the plan is made of slices and its own samples and ranges do not place the crop.
    std::optional<CowVector<TimedVerticalReframe>> timelinePlans;
    std::optional<std::vector<BaseTimelineRange>> trackingRepairs;

    // The plan of the two-halves and smart modes: whole-frame subject, two centred confident
    // samples at start and end.
    static VerticalReframe stacked(double start, double end, std::int64_t sourceWidth,
                                   std::int64_t sourceHeight, std::int64_t outputWidth = 720,
                                   StackedLayout layout = {});

    // outputWidth × 16 ÷ 9: 1920 for 1080, 1280 for 720.
    std::int64_t outputHeight() const;
    // Crop window in source pixels: (18·g, 32·g) with g the largest that fits, at least 1.
    std::pair<std::int64_t, std::int64_t> cropSize() const;

    bool isValid() const;

    // Half-open ranges in which the tracker was unsure, derived from the samples.
    std::vector<BaseTimelineRange> uncertainRanges() const;
    // The uncertain ranges minus the times that manual keys (outside repairs) govern.
    std::vector<BaseTimelineRange> visibleUncertainRanges() const;
    double uncertainSeconds() const;
    double uncertainDuration(double start, double end) const;
    std::optional<double> firstUncertainTime(double start, double end) const;

    // Whether the plan can render every time of [start, end].
    bool covers(double start, double end) const;
    // The slice that holds a time; the exact end of the last slice belongs to it.
    std::optional<TimedVerticalReframe> timelinePlan(double at) const;
    // The plan that governs a time: this one, or the plan of the slice that holds it.
    std::optional<VerticalReframe> resolved(double at) const;

    // The crop window at a time, in source pixels (origin top left, fractional origin kept):
    // montage slices first, then repairs (the tracked path), then the first manual range that
    // holds the time, then the tracked path. Always cropSize(), except a time of a montage plan
    // that no slice plan holds, which gives the whole source frame. `approachingFromLeft` asks
    // for the limit from below: what ends at the time instead of what starts there.
    QRectF cropRect(double at, bool approachingFromLeft = false) const;
    // The tracked centre at a time from the samples alone, interpolated towards the next
    // sample (its incoming centre when it jumps); (0.5, 0.5) without samples.
    ReframeSample::Center trackingCenter(double at, bool approachingFromLeft = false) const;
    // The sendcmd text that moves the filter "crop@vertical" over [start, end] (start < end):
    // one line per stretch between breakpoints (sample times, manual range edges and key
    // times, repair edges strictly inside the range), each moving the window linearly from its
    // position at the stretch's start to its left limit at the stretch's end. Times are relative
    // to `start`; numbers "%.6f". Breakpoints closer than 1 µs to the previous one (or to `end`)
    // are merged, so that no stretch prints with zero length.
    std::string cropCommands(double start, double end) const;

    bool operator==(const VerticalReframe&) const;
};

void to_json(Json& j, const VerticalReframe& plan);
void from_json(const Json& j, VerticalReframe& plan);

} // namespace morvane

// A slice holds a plan by value, so the slice type is complete only after the plan's.
#include "reframe/TimedVerticalReframe.h"
