/*
 * Answers where the 9:16 crop window lies at a given time, and checks, measures and stores the
 * plan behind it. A plan either holds its own tracking samples, manual ranges and repairs, or
 * delegates to the slices in timelinePlans. Within a plan a repair wins over a manual range, and a
 * manual range over tracking; cropRect applies that order and cropCommands samples it to write the
 * export script. Times on a boundary have two answers, one from each side, chosen by
 * approachingFromLeft. The queries expect sorted data, which isValid establishes.
 */
#include "reframe/VerticalReframe.h"

#include "platform/JsonReader.h"
#include "platform/NumberText.h"
#include "platform/TimeBracket.h"
#include "reframe/CropBreakpoints.h"

#include <fmt/format.h>

#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>

namespace morvane {

namespace {

bool isUnitCoordinate(double value) {
    return std::isfinite(value) && value >= 0 && value <= 1;
}

bool isNotEmpty(double start, double end) {
    return start < end;
}

// Where manual keys, not tracking, place the window: every manual range minus the repairs,
// sorted by start.
std::vector<BaseTimelineRange> keyedPieces(const VerticalReframe& plan) {
    std::vector<BaseTimelineRange> pieces;
    for (const ManualReframeRange& range : plan.manualRanges) {
        // Each repair can leave a piece whole, trim it, split it or remove it. A range of 2–10
        // with a repair of 4–6 becomes 2–4 and 6–10, and the next repair is then applied to both
        // parts.
        std::vector<BaseTimelineRange> left{{range.start, range.end}};
        if (plan.trackingRepairs) {
            for (const BaseTimelineRange& repair : *plan.trackingRepairs) {
                std::vector<BaseTimelineRange> next;
                for (const BaseTimelineRange& piece : left) {
                    // A repair that merely touches a piece takes nothing from it.
                    if (repair.start >= piece.end || repair.end <= piece.start) {
                        next.push_back(piece);
                        continue;
                    }
                    if (repair.start > piece.start)
                        next.push_back({piece.start, repair.start});
                    if (repair.end < piece.end)
                        next.push_back({repair.end, piece.end});
                }
                left = std::move(next);
            }
        }
        pieces.insert(pieces.end(), left.begin(), left.end());
    }
    // visibleUncertainRanges sweeps the pieces from left to right and relies on this order.
    std::stable_sort(
        pieces.begin(), pieces.end(),
        [](const BaseTimelineRange& a, const BaseTimelineRange& b) { return a.start < b.start; });
    return pieces;
}

// Requires trackingRepairs to be set. Repairs must be in time order and inside the plan; they may
// touch but not overlap.
bool areValidRepairs(const VerticalReframe& plan) {
    const std::vector<BaseTimelineRange>& repairs = *plan.trackingRepairs;
    if (repairs.size() > VerticalReframe::maximumRangeCount)
        return false;
    for (std::size_t i = 0; i < repairs.size(); ++i) {
        const BaseTimelineRange& repair = repairs[i];
        if (!repair.isValid() || repair.start < plan.start || repair.end > plan.end)
            return false;
        if (i > 0 && repairs[i - 1].end > repair.start)
            return false;
    }
    return true;
}

bool areValidManualRanges(const VerticalReframe& plan) {
    if (plan.manualRanges.size() > VerticalReframe::maximumRangeCount)
        return false;
    QSet<QUuid> ids;
    for (std::size_t i = 0; i < plan.manualRanges.size(); ++i) {
        const ManualReframeRange& range = plan.manualRanges[i];
        // Identifiers must be unique within the plan, whatever the times of the ranges are.
        if (ids.contains(range.id))
            return false;
        ids.insert(range.id);
        if (!range.isValid() || range.start < plan.start || range.end > plan.end)
            return false;
        // Equality is allowed: a range may start exactly where the one before it ends.
        if (i > 0 && plan.manualRanges[i - 1].end > range.start)
            return false;
    }
    return true;
}

bool areValidSamples(const VerticalReframe& plan) {
    const CowVector<ReframeSample>& samples = plan.samples;
    if (samples.size() < 2 || samples.size() > VerticalReframe::maximumSampleCount)
        return false;
    // The samples must reach both ends of the plan to within a millisecond. The negated comparison
    // also refuses a time that is not a number.
    if (!(std::fabs(samples.front().time - plan.start) < 0.001) ||
        !(std::fabs(samples.back().time - plan.end) < 0.001))
        return false;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const ReframeSample& sample = samples[i];
        if (!std::isfinite(sample.time) || !isUnitCoordinate(sample.centerX) ||
            !isUnitCoordinate(sample.centerY))
            return false;
        if (sample.incomingCenter && !sample.incomingCenter->isValid())
            return false;
        // Two samples at the same time are refused, since trackingCenter divides by the time
        // between neighbours. A jump is expressed by incomingCenter on one sample instead.
        if (i > 0 && !(samples[i - 1].time < sample.time))
            return false;
    }
    return true;
}

// Requires timelinePlans to be set. The slices have to tile the plan from start to end, with
// 0.0001 s of tolerance at each joint.
bool areValidSlices(const VerticalReframe& plan) {
    const CowVector<TimedVerticalReframe>& slices = *plan.timelinePlans;
    if (slices.empty() || slices.size() > VerticalReframe::maximumSliceCount)
        return false;
    if (!(std::fabs(slices.front().start - plan.start) < 0.0001) ||
        !(std::fabs(slices.back().end - plan.end) < 0.0001))
        return false;
    for (std::size_t i = 0; i < slices.size(); ++i) {
        const TimedVerticalReframe& slice = slices[i];
        if (!std::isfinite(slice.start) || !std::isfinite(slice.end))
            return false;
        if (!(plan.start <= slice.start && slice.start < slice.end && slice.end <= plan.end))
            return false;
        if (i > 0 && !(std::fabs(slices[i - 1].end - slice.start) < 0.0001))
            return false;
        if (!slice.plan)
            continue;
        // A slice's window is returned in its own source pixels and passed on unscaled by
        // cropRect, so its source size must equal that of the outer plan. The slice plan may be
        // longer than the slice, but has to cover it.
        const VerticalReframe& inner = *slice.plan;
        // One level only: a slice plan made of slices again is refused before it is checked.
        if (inner.timelinePlans || !inner.isValid() || inner.sourceWidth != plan.sourceWidth ||
            inner.sourceHeight != plan.sourceHeight || !inner.covers(slice.start, slice.end))
            return false;
    }
    return true;
}

// Start ≤ t < end, or start < t ≤ end when approached from the left.
bool holds(double start, double end, double t, bool approachingFromLeft) {
    // With neighbours 0–2 and 2–4, time 2 belongs to the second when seen from the right and to
    // the first when seen from the left, so exactly one of them answers.
    return approachingFromLeft ? (start < t && t <= end) : (start <= t && t < end);
}

// The window of a centre, clamped so that it stays inside the frame.
QRectF windowFor(const VerticalReframe& plan, double centerX, double centerY) {
    const auto [cw, ch] = plan.cropSize();
    const double width = static_cast<double>(plan.sourceWidth);
    const double height = static_cast<double>(plan.sourceHeight);
    // In a 1920 × 1080 frame the window is 594 wide. A centre of 0.5 gives x = 960 - 297 = 663, a
    // centre of 0.1 gives -105 and is raised to 0, and a centre of 1 gives 1623 and is lowered to
    // 1326.
    double x = centerX * width - static_cast<double>(cw) * 0.5;
    // Written as a negation so that a value that is not a number also becomes 0.
    if (!(x >= 0))
        x = 0;
    x = std::min(width - static_cast<double>(cw), x);
    double y = centerY * height - static_cast<double>(ch) * 0.5;
    if (!(y >= 0))
        y = 0;
    y = std::min(height - static_cast<double>(ch), y);
    return {x, y, static_cast<double>(cw), static_cast<double>(ch)};
}

QRectF windowFor(const VerticalReframe& plan, const ReframeSample::Center& center) {
    return windowFor(plan, center.x, center.y);
}

ReframeSample::Center centerOf(const ManualReframeKey& key) {
    return {key.centerX, key.centerY};
}

// The window inside one manual range: keys hold, jump or glide; windows, not centres, are
// interpolated, so the window never leaves the frame.
QRectF manualCropRect(const VerticalReframe& plan, const ManualReframeRange& range, double t,
                      bool approachingFromLeft) {
    const CowVector<ManualReframeKey>& keys = range.keys;
    if (keys.empty())
        return {};
    // Before the first key its position holds back to the start of the range.
    if (t <= keys.front().time)
        return windowFor(plan, centerOf(keys.front()));
    // After the last key its position holds. Exactly on that key, an approach from the left must
    // go on below, because the key may be reached by a glide or have a separate incoming centre.
    if (t > keys.back().time || (t == keys.back().time && !approachingFromLeft))
        return windowFor(plan, centerOf(keys.back()));
    // Finds the first key at or after t. The checks above leave t no later than the last key, so
    // the search stops inside the list.
    std::size_t i = 0;
    while (i < keys.size() && !(t <= keys[i].time))
        ++i;
    const ManualReframeKey& previous = keys[i == 0 ? 0 : i - 1];
    const ManualReframeKey& next = keys[i];
    if (t == next.time && !approachingFromLeft)
        return windowFor(plan, centerOf(next));
    // A jump without an incoming centre keeps the previous position up to the key. Equal key times
    // also end here, before the division by their difference.
    if ((next.jump && !next.incomingCenter) || previous.time == next.time)
        return windowFor(plan, centerOf(previous));
    // With the 594 wide window in a 1920 frame, centres 0.1 and 0.5 give x = 0 and 663, so halfway
    // x is 331.5. Interpolating the centres would give 0.3 and x = 279, with the window resting at
    // the edge for the first part of the glide.
    const QRectF from = windowFor(plan, centerOf(previous));
    // A key with an incoming centre is approached toward that centre; its own centre takes over at
    // the key itself, which makes the visible step.
    const QRectF to = windowFor(plan, next.incomingCenter.value_or(centerOf(next)));
    const double f = (t - previous.time) / (next.time - previous.time);
    return {from.x() + f * (to.x() - from.x()), from.y() + f * (to.y() - from.y()), from.width(),
            from.height()};
}

} // namespace

VerticalReframe VerticalReframe::stacked(double start, double end, std::int64_t sourceWidth,
                                         std::int64_t sourceHeight, std::int64_t outputWidth,
                                         StackedLayout layout) {
    VerticalReframe plan;
    plan.start = start;
    plan.end = end;
    plan.sourceWidth = sourceWidth;
    plan.sourceHeight = sourceHeight;
    // The subject is the whole frame, because nothing is tracked in this layout.
    plan.subject = SubjectBox{0, 0, 1, 1};
    plan.outputWidth = outputWidth;
    // The validity check wants at least two samples that meet the start and end of the plan even
    // though the layout does not follow them, so two centred ones are supplied.
    plan.samples = CowVector<ReframeSample>{{start, 0.5, 0.5, true, std::nullopt},
                                            {end, 0.5, 0.5, true, std::nullopt}};
    plan.stackedLayout = std::move(layout);
    return plan;
}

std::int64_t VerticalReframe::outputHeight() const {
    // Only an invalid plan read from a hostile file comes near the limit; it must not overflow.
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 16;
    // The product with 16 is formed before the division, so the width is bounded first. Ordinary
    // widths give 1080 * 16 / 9 = 1920 and 720 * 16 / 9 = 1280.
    if (outputWidth > limit || outputWidth < -limit)
        return 0;
    return outputWidth * 16 / 9;
}

std::pair<std::int64_t, std::int64_t> VerticalReframe::cropSize() const {
    // The window is a whole multiple of 18 × 32, so it is exactly 9:16 with even sides. For 1920 ×
    // 1080 the factor is min(33, 106) = 33, which gives 594 × 1056. The lower bound of 1 keeps the
    // window from being empty for tiny sources.
    const std::int64_t g = std::max<std::int64_t>(1, std::min(sourceHeight / 32, sourceWidth / 18));
    return {18 * g, 32 * g};
}

bool VerticalReframe::isValid() const {
    // The two-halves layout needs a landscape source; a square one is refused too.
    if (stackedLayout && (!stackedLayout->isValid() || !(sourceWidth > sourceHeight)))
        return false;
    if (!std::isfinite(start) || start < 0 || !std::isfinite(end) || !(start < end))
        return false;
    // These minimums are the smallest crop window, so a window from cropSize fits inside the frame
    // of a valid plan.
    if (sourceWidth < 18 || sourceWidth > maximumSourceSide || sourceHeight < 32 ||
        sourceHeight > maximumSourceSide)
        return false;
    if (outputWidth != 1080 && outputWidth != 720)
        return false;
    if (!subject.isValid())
        return false;
    // The list checks compare against start and end, so they run after both are known to be finite
    // and in order.
    if (!areValidSamples(*this) || !areValidManualRanges(*this))
        return false;
    if (trackingRepairs && !areValidRepairs(*this))
        return false;
    return !timelinePlans || areValidSlices(*this);
}

// An uncertain sample makes the time from itself to the next sample uncertain. The last sample has
// no span after it and adds nothing.
std::vector<BaseTimelineRange> VerticalReframe::uncertainRanges() const {
    std::vector<BaseTimelineRange> ranges;
    for (std::size_t i = 0; i + 1 < samples.size(); ++i) {
        const ReframeSample& sample = samples[i];
        const ReframeSample& next = samples[i + 1];
        if (!(sample.time < next.time) || sample.confident)
            continue;
        // Exact equality is enough, because the stored end was copied from this same sample's
        // time. Uncertain samples at 1 and 2 followed by one at 3 give the single range 1–3.
        if (!ranges.empty() && ranges.back().end == sample.time)
            ranges.back().end = next.time;
        else
            ranges.push_back({sample.time, next.time});
    }
    return ranges;
}

// Leaves out uncertain time in which manual keys place the window, since the tracking is not seen
// there.
std::vector<BaseTimelineRange> VerticalReframe::visibleUncertainRanges() const {
    const std::vector<BaseTimelineRange> pieces = keyedPieces(*this);
    std::vector<BaseTimelineRange> visible;
    for (const BaseTimelineRange& uncertain : uncertainRanges()) {
        // The cursor marks how far the uncertain range has been dealt with. For 0–10 with pieces
        // 2–4 and 6–12 it emits 0–2, moves to 4, emits 4–6 and moves to 12, so nothing remains at
        // the end.
        double cursor = uncertain.start;
        for (const BaseTimelineRange& piece : pieces) {
            if (!(cursor < piece.end && piece.start < uncertain.end))
                continue;
            if (cursor < piece.start)
                visible.push_back({cursor, std::min(piece.start, uncertain.end)});
            // The maximum keeps the cursor from moving back when one piece lies inside another.
            cursor = std::max(cursor, piece.end);
        }
        if (uncertain.end > cursor)
            visible.push_back({cursor, uncertain.end});
    }
    return visible;
}

double VerticalReframe::uncertainSeconds() const {
    return uncertainDuration(start, end);
}

double VerticalReframe::uncertainDuration(double from, double to) const {
    double total = 0;
    // With slices, only their plans are asked and this plan's own samples are not counted. Each
    // slice is asked only for its overlap with the span, so no time outside the span is added.
    if (timelinePlans) {
        for (const TimedVerticalReframe& slice : *timelinePlans) {
            const double lo = std::max(from, slice.start);
            const double hi = std::min(to, slice.end);
            if (isNotEmpty(lo, hi) && slice.plan)
                total += slice.plan->uncertainDuration(lo, hi);
        }
        return total;
    }
    // A range that misses the span gives a negative overlap, which counts as 0.
    for (const BaseTimelineRange& range : visibleUncertainRanges())
        total += std::max(0.0, std::min(range.end, to) - std::max(range.start, from));
    return total;
}

// Slices and ranges are visited in time order, so the first hit is the earliest. A range already
// under way at the start of the span is reported at that start, not earlier.
std::optional<double> VerticalReframe::firstUncertainTime(double from, double to) const {
    if (timelinePlans) {
        for (const TimedVerticalReframe& slice : *timelinePlans) {
            const double lo = std::max(from, slice.start);
            const double hi = std::min(to, slice.end);
            if (!isNotEmpty(lo, hi) || !slice.plan)
                continue;
            if (const auto found = slice.plan->firstUncertainTime(lo, hi))
                return found;
        }
        return std::nullopt;
    }
    for (const BaseTimelineRange& range : visibleUncertainRanges())
        if (from < range.end && range.start < to)
            return std::max(from, range.start);
    return std::nullopt;
}

bool VerticalReframe::covers(double from, double to) const {
    // Both ends may overshoot the plan by 0.0001 s, the same tolerance the slice joints are
    // allowed.
    if (!std::isfinite(from) || !std::isfinite(to) || !(from < to) || from < start - 0.0001 ||
        to > end + 0.0001)
        return false;
    if (timelinePlans) {
        // Holds the end of the coverage found so far. A slice that starts more than the tolerance
        // after it leaves a gap, and a last slice that stops short of the span fails the final
        // comparison.
        double covered = from;
        for (const TimedVerticalReframe& slice : *timelinePlans) {
            if (!(from < slice.end && to > slice.start))
                continue;
            const double lo = std::max(from, slice.start);
            if (lo > covered + 0.0001)
                return false;
            covered = std::min(slice.end, to);
            if (slice.plan && !slice.plan->covers(lo, covered))
                return false;
        }
        return to - 0.0001 <= covered;
    }
    // Only a smart layout can have holes of its own; otherwise the window is defined over the
    // whole plan.
    if (stackedLayout && stackedLayout->smart)
        return stackedLayout->smart->trackingCovers(from, to);
    return true;
}

std::optional<TimedVerticalReframe> VerticalReframe::timelinePlan(double at) const {
    if (!std::isfinite(at) || !timelinePlans || timelinePlans->empty())
        return std::nullopt;
    const CowVector<TimedVerticalReframe>& slices = *timelinePlans;
    if (at < slices.front().start || at > slices.back().end)
        return std::nullopt;
    // Slices include their start but not their end, so the closing moment of the plan needs this
    // case to belong to the last slice.
    if (at == slices.back().end)
        return slices.back();
    // Finds the first slice that starts after the time; the one before it is the only candidate.
    // On a joint this selects the later slice.
    const auto after = std::upper_bound(
        slices.begin(), slices.end(), at,
        [](double t, const TimedVerticalReframe& slice) { return t < slice.start; });
    if (after == slices.begin())
        return std::nullopt;
    const TimedVerticalReframe& slice = *std::prev(after);
    // Joints may be off by the tolerance, so the time can still fall into a tiny gap behind the
    // candidate.
    if (at < slice.end)
        return slice;
    return std::nullopt;
}

// An empty result means that no slice holds the time or that its slice has no plan; cropRect shows
// the whole frame in both cases.
std::optional<VerticalReframe> VerticalReframe::resolved(double at) const {
    if (!timelinePlans)
        return *this;
    const std::optional<TimedVerticalReframe> slice = timelinePlan(at);
    if (!slice || !slice->plan)
        return std::nullopt;
    return slice->plan->resolved(at);
}

QRectF VerticalReframe::cropRect(double at, bool approachingFromLeft) const {
    if (timelinePlans) {
        // On a joint the approach from the left must be answered by the earlier slice, so the
        // lookup uses the next smaller double. The slice itself is still asked for the unchanged
        // time.
        const double lookup =
            approachingFromLeft ? std::nextafter(at, -std::numeric_limits<double>::infinity()) : at;
        const std::optional<VerticalReframe> slice = resolved(lookup);
        if (!slice)
            return {0, 0, static_cast<double>(sourceWidth), static_cast<double>(sourceHeight)};
        return slice->cropRect(at, approachingFromLeft);
    }
    // A repair hands its span back to tracking, so it is tested before the manual ranges. It uses
    // the same side rule as they do, so both switch over at the same instant.
    const bool repaired =
        trackingRepairs &&
        std::any_of(trackingRepairs->begin(), trackingRepairs->end(),
                    [&](const BaseTimelineRange& repair) {
                        return holds(repair.start, repair.end, at, approachingFromLeft);
                    });
    if (!repaired) {
        for (const ManualReframeRange& range : manualRanges)
            if (holds(range.start, range.end, at, approachingFromLeft))
                return manualCropRect(*this, range, at, approachingFromLeft);
    }
    return windowFor(*this, trackingCenter(at, approachingFromLeft));
}

ReframeSample::Center VerticalReframe::trackingCenter(double at, bool approachingFromLeft) const {
    // Without samples the window stays centred.
    if (samples.empty())
        return {0.5, 0.5};
    // Only an approach from the left sees the incoming centre; from the right a sample stands at
    // its own centre.
    const auto centerOrIncoming = [&](const ReframeSample& sample) {
        if (approachingFromLeft && sample.incomingCenter)
            return *sample.incomingCenter;
        return ReframeSample::Center{sample.centerX, sample.centerY};
    };
    // Times outside the samples hold the nearest one, which covers the small difference allowed
    // between the plan's ends and its outer samples.
    if (at >= samples.back().time)
        return centerOrIncoming(samples.back());
    if (at <= samples.front().time)
        return centerOrIncoming(samples.front());
    const std::size_t lo =
        timeBracket(samples, at, [](const ReframeSample& sample) { return sample.time; });
    const std::size_t hi = lo + 1;
    const ReframeSample& a = samples[lo];
    const ReframeSample& b = samples[hi];
    // Interpolation would return the sample's own centre here, which is the position after the
    // jump.
    if (at == a.time && approachingFromLeft && a.incomingCenter)
        return *a.incomingCenter;
    // The path heads for the incoming centre and changes to the sample's own centre on arrival.
    // From x 0.2 at 1 s to a sample at 3 s with centre 0.8 and incoming 0.4, time 2 gives 0.3, and
    // time 3 gives 0.4 from the left and 0.8 from the right.
    const ReframeSample::Center target =
        b.incomingCenter.value_or(ReframeSample::Center{b.centerX, b.centerY});
    const double f = (at - a.time) / (b.time - a.time);
    return {a.centerX + (target.x - a.centerX) * f, a.centerY + (target.y - a.centerY) * f};
}

// Writes one sendcmd interval for each pair of neighbouring breakpoints, addressed to the filter
// instance crop@vertical. Fewer than two points give an empty script.
std::string VerticalReframe::cropCommands(double from, double to) const {
    const std::vector<BaseTimelineRange> noRepairs;
    const std::vector<double> points = CropBreakpoints::points(
        CropBreakpoints::times(samples.vector(), manualRanges, trackingRepairs.value_or(noRepairs)),
        from, to);
    std::string script;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const double p = points[i];
        const double q = points[i + 1];
        // The start is read from the right and the end from the left, so a jump on a breakpoint
        // falls between two intervals and is not smeared into a glide.
        const QRectF r0 = cropRect(p, false);
        const QRectF r1 = cropRect(q, true);
        // Script times count from the start of the requested span, not from the start of the plan.
        const std::string a = NumberText::fixed6(p - from);
        const std::string length = NumberText::fixed6(q - p);
        // Progress runs from 0 to 1 across the interval. With a span from 10 s and an interval of
        // 12–14 s moving x from 100 to 300, source time 13 is t = 3, so progress is (3 - 2) / 2 =
        // 0.5 and x is 200. Clipping holds the end positions for a frame time slightly outside.
        const std::string progress = fmt::format("clip((t-{})/{},0,1)", a, length);
        if (!script.empty())
            script += '\n';
        script +=
            fmt::format("{}-{} [enter] crop@vertical x '{}+({})*{}', [enter] crop@vertical "
                        "y '{}+({})*{}';",
                        a, NumberText::fixed6(q - from), NumberText::fixed6(r0.x()),
                        NumberText::fixed6(r1.x() - r0.x()), progress, NumberText::fixed6(r0.y()),
                        NumberText::fixed6(r1.y() - r0.y()), progress);
    }
    return script;
}

// Comparing slices needs the complete TimedVerticalReframe, which itself holds a VerticalReframe,
// so the comparison is defined here.
bool VerticalReframe::operator==(const VerticalReframe&) const = default;

void to_json(Json& j, const VerticalReframe& plan) {
    j = Json{{"start", plan.start},
             {"end", plan.end},
             {"sourceWidth", plan.sourceWidth},
             {"sourceHeight", plan.sourceHeight},
             {"subject", plan.subject},
             {"outputWidth", plan.outputWidth},
             {"samples", plan.samples},
             {"manualRanges", plan.manualRanges}};
    // Optional parts are written only when set, so a missing key and an empty list stay distinct.
    if (plan.stackedLayout)
        j["stackedLayout"] = *plan.stackedLayout;
    if (plan.timelinePlans)
        j["timelinePlans"] = *plan.timelinePlans;
    if (plan.trackingRepairs)
        j["trackingRepairs"] = *plan.trackingRepairs;
}

// Restores the fields without checking how they relate; isValid has to judge the result before its
// times and sizes are relied on.
void from_json(const Json& j, VerticalReframe& plan) {
    const ObjectReader r(j);
    plan.start = r.required<double>("start");
    plan.end = r.required<double>("end");
    plan.sourceWidth = r.required<std::int64_t>("sourceWidth");
    plan.sourceHeight = r.required<std::int64_t>("sourceHeight");
    plan.subject = r.required<SubjectBox>("subject");
    plan.outputWidth = r.required<std::int64_t>("outputWidth");
    plan.samples = r.required<CowVector<ReframeSample>>("samples");
    // A record without this key is accepted and read as having no manual ranges, although writing
    // always includes it.
    plan.manualRanges = r.optional<std::vector<ManualReframeRange>>(
        "manualRanges", std::vector<ManualReframeRange>{});
    plan.stackedLayout = r.optional<StackedLayout>("stackedLayout");
    plan.timelinePlans = r.optional<CowVector<TimedVerticalReframe>>("timelinePlans");
    plan.trackingRepairs = r.optional<std::vector<BaseTimelineRange>>("trackingRepairs");
}

} // namespace morvane
