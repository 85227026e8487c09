/*
 * Edits the path and the manual keys of a crop plan or smart panel by building changed copies. A
 * splice checks that the piece crosses no manual boundary, joins old and new samples with a jump
 * at each seam, and records the span as a repair. A key edit changes the ranges through corrected
 * or removingManualKey, which work on plain range lists and are shared by plans and panels; adding
 * a key also cuts the repairs that would override it. Results are validated last: splices throw on
 * failure, while key edits return their input.
 */
#include "reframe/editing/EditorVerticalTrackingRepair.h"

#include "core/MorvaneError.h"
#include "tracking/VideoBlurRegion.h"

#include <algorithm>
#include <cmath>

namespace morvane::EditorVerticalTrackingRepair {

namespace {

// How far ahead a boundary must lie to stop a re-tracking, and how close a key must be to a
// correction to be re-aimed instead of joined by a new one.
constexpr double boundaryTolerance = 0.000001;

[[noreturn]] void refuse() {
    throw MorvaneError(MorvaneError::Case::invalidRange);
}

Center centerOf(const ReframeSample& sample) {
    return {sample.centerX, sample.centerY};
}

Center centerOf(const SubjectBox& box) {
    return {box.x + box.width * 0.5, box.y + box.height * 0.5};
}

double unit(double v) {
    return std::min(std::max(v, 0.0), 1.0);
}

// The centre of a tracked region that carries the path, at a time: the box centre (the
// fallback) before the first sample, unsure samples held, a result outside the frame replaced
// by the fallback. The seams of a splice are placed by this rule, not by the plan's own path.
Center regionCenter(const CowVector<ReframeSample>& path, double at, bool approachingFromLeft,
                    const Center& fallback) {
    // The region needs a box, so the fallback becomes one 0.000002 wide, small enough for its
    // centre to stand for the point. Clamping keeps it inside the frame: a fallback x of 1 gives a
    // left edge of 0.999998 and a centre of 0.999999.
    constexpr double side = 0.000002;
    VideoBlurRegion region;
    region.box = {std::clamp(fallback.x - side / 2, 0.0, 1 - side),
                  std::clamp(fallback.y - side / 2, 0.0, 1 - side), side, side};
    region.start = 0;
    // The end lies at least a second past the queried time, so the time falls before the region's
    // end: 5 gives 6.
    region.end = std::max(at + 1, 1.0);
    region.samples = path;
    return region.trackingCenter(at, approachingFromLeft);
}

// The flag of the last sample at or before a time; true when there is none.
bool confidentAt(const CowVector<ReframeSample>& path, double at) {
    bool confident = true;
    for (const ReframeSample& sample : path) {
        // Relies on samples being in time order; the first later one ends the search.
        if (sample.time > at)
            break;
        confident = sample.confident;
    }
    return confident;
}

void appendBefore(std::vector<ReframeSample>& out, const CowVector<ReframeSample>& path,
                  double at) {
    // The comparison is strict here and in the two helpers below. A sample exactly on a seam is
    // dropped because the splice writes its own there, and two samples at one time would break the
    // strictly increasing order.
    for (const ReframeSample& sample : path)
        if (sample.time < at)
            out.push_back(sample);
}

void appendBetween(std::vector<ReframeSample>& out, const CowVector<ReframeSample>& path,
                   double start, double end) {
    for (const ReframeSample& sample : path)
        if (start < sample.time && sample.time < end)
            out.push_back(sample);
}

void appendAfter(std::vector<ReframeSample>& out, const CowVector<ReframeSample>& path, double at) {
    for (const ReframeSample& sample : path)
        if (sample.time > at)
            out.push_back(sample);
}

// Whether a piece [start, end] crosses no manual boundary.
bool fitsBetweenKeys(const ManualRanges& ranges, double start, double lower, double end) {
    // The free stretch stops at the next boundary, so a piece that runs past it is rejected: with
    // a key at 4, a piece from 2 to 5 gets a stretch ending at 4 and fails, while one ending at
    // 4.0000005 passes.
    const std::optional<BaseTimelineRange> free = interval(ranges, start, lower, end);
    return free && end <= free->end + boundaryTolerance;
}

// Where a plan's window arrives just before a time, as a normalised centre.
Center incomingPosition(const VerticalReframe& plan, double at) {
    // The left limit is needed because a jump at this very time would otherwise give the position
    // after it.
    const QRectF window = plan.cropRect(at, true);
    return {window.center().x() / static_cast<double>(plan.sourceWidth),
            window.center().y() / static_cast<double>(plan.sourceHeight)};
}

// Where a panel's framing arrives at a time, as a normalised source point.
Center incomingPosition(const SmartPanel& panel, double at, bool approachingFromLeft) {
    // The offset is relative to the centre of the panel's source box, so that centre is added back
    // and the sum is held within the frame.
    const Center offset = panel.trackingOffset(at, approachingFromLeft);
    const Center source = centerOf(panel.source);
    return {unit(offset.x + source.x), unit(offset.y + source.y)};
}

// A jump key carries two positions: the window travels to `incoming` as the time nears, then
// continues from `center`.
ManualReframeKey correctionKey(const Center& center, const Center& incoming, double at) {
    ManualReframeKey key;
    key.time = at;
    key.centerX = center.x;
    key.centerY = center.y;
    key.jump = true;
    key.incomingCenter = incoming;
    return key;
}

bool finite(const Center& c) {
    return std::isfinite(c.x) && std::isfinite(c.y);
}

} // namespace

std::optional<BaseTimelineRange> interval(const ManualRanges& ranges, double from, double start,
                                          double end) {
    // The negated comparisons also reject a NaN start, and an infinite `from` or `end` gives no
    // interval.
    if (!std::isfinite(from) || !std::isfinite(end) || !(from >= start) || !(from < end))
        return std::nullopt;
    double next = end;
    const auto consider = [&](double boundary) {
        // Boundaries at or just after `from` do not count, so a re-tracking can start on a key.
        // With a range from 2 to 6 and keys at 2 and 4, starting at 2 gives 2 to 4, and starting
        // at 4 gives 4 to 6.
        if (from + boundaryTolerance < boundary)
            next = std::min(next, boundary);
    };
    for (const ManualReframeRange& range : ranges) {
        consider(range.start);
        consider(range.end);
        for (const ManualReframeKey& key : range.keys)
            consider(key.time);
    }
    const double upper = std::min(next, end);
    if (!(from < upper))
        return std::nullopt;
    return BaseTimelineRange{from, upper};
}

std::optional<BaseTimelineRange> interval(const VerticalReframe& plan, double from, double end) {
    return interval(plan.manualRanges, from, plan.start, std::min(plan.end, end));
}

std::optional<BaseTimelineRange> interval(const SmartPanel& panel, double from, double end) {
    // Absent manual ranges count as an empty list, which leaves `end` as the sole limit; panel
    // times start at 0.
    return interval(panel.manualRanges.value_or(ManualRanges{}), from, 0, end);
}

Repairs removing(const Repairs& repairs, double start, double end) {
    Repairs result;
    for (const BaseTimelineRange& range : repairs) {
        // Ranges that merely touch the cut are kept whole. One that overlaps it leaves up to two
        // remainders: cutting 4 to 5 out of 2 to 8 gives 2 to 4 and 5 to 8, and a range wholly
        // inside the cut leaves nothing.
        if (start >= range.end || end <= range.start) {
            result.push_back(range);
            continue;
        }
        if (start > range.start)
            result.push_back({range.start, start});
        if (end < range.end)
            result.push_back({end, range.end});
    }
    return result;
}

Repairs adding(const Repairs& repairs, double start, double end) {
    // Cutting the span out first keeps the list free of overlaps. Neighbours are not joined:
    // adding 3 to 5 to a list with 1 to 4 gives 1 to 3 and 3 to 5.
    Repairs result = removing(repairs, start, end);
    result.push_back({start, end});
    std::stable_sort(
        result.begin(), result.end(),
        [](const BaseTimelineRange& a, const BaseTimelineRange& b) { return a.start < b.start; });
    return result;
}

VerticalReframe replacing(const VerticalReframe& plan, const VerticalReframe& piece) {
    const double a = piece.start;
    const double b = piece.end;
    // The piece must share the plan's source size, since centres are normalised to it, and must
    // lie within the plan's span. Plans with a layout or slices are refused.
    if (!plan.isValid() || !piece.isValid() || plan.stackedLayout || plan.timelinePlans ||
        piece.samples.empty() || piece.sourceWidth != plan.sourceWidth ||
        piece.sourceHeight != plan.sourceHeight || !(plan.start <= a) || !(b <= plan.end) ||
        !fitsBetweenKeys(plan.manualRanges, a, plan.start, std::min(plan.end, b)))
        refuse();
    std::vector<ReframeSample> samples;
    appendBefore(samples, plan.samples, a);
    // The piece's first sample is moved onto the seam, and its incoming centre is where the old
    // path arrives there. The old path thus runs undisturbed up to `a` instead of drifting towards
    // the piece.
    ReframeSample first = piece.samples.front();
    first.time = a;
    first.incomingCenter = plan.trackingCenter(a, true);
    samples.push_back(first);
    appendBetween(samples, piece.samples, a, b);
    // If the plan goes on after the piece, a seam sample resumes the old path at its own position
    // and confidence, with the piece's arrival as incoming centre. Otherwise the piece's last
    // sample is moved to the end, as there is nothing to return to.
    if (b < plan.end) {
        const Center back = plan.trackingCenter(b, false);
        samples.push_back(
            {b, back.x, back.y, confidentAt(plan.samples, b), piece.trackingCenter(b, true)});
    } else {
        ReframeSample last = piece.samples.back();
        last.time = b;
        samples.push_back(last);
    }
    appendAfter(samples, plan.samples, b);

    VerticalReframe result = plan;
    result.samples = CowVector<ReframeSample>(std::move(samples));
    result.trackingRepairs = adding(plan.trackingRepairs.value_or(Repairs{}), a, b);
    if (!result.isValid())
        refuse();
    return result;
}

SmartPanel replacing(const SmartPanel& panel, const VerticalReframe& piece) {
    const double a = piece.start;
    const double b = piece.end;
    const ManualRanges ranges = panel.manualRanges.value_or(ManualRanges{});
    if (!panel.isValid() || !piece.isValid() || piece.samples.empty() ||
        !fitsBetweenKeys(ranges, a, 0, b))
        refuse();
    // An existing anchor is kept, so that re-tracking does not shift the framing; the subject's
    // centre serves when there is none.
    const Center anchor = panel.trackingAnchor().value_or(centerOf(piece.subject));
    // Returning to the old path matters if samples or a manual range reach past the piece;
    // otherwise the path may end with it.
    const bool restoreEnd =
        (!panel.samples.empty() && b < panel.samples.back().time) ||
        std::any_of(ranges.begin(), ranges.end(),
                    [b](const ManualReframeRange& range) { return range.end > b; });
    CowVector<ReframeSample> samples =
        merged(panel.samples, piece.samples, a, b, anchor, restoreEnd);
    if (panel.samples.empty()) {
        // A panel tracked for the first time rests at its anchor before and after the piece.
        auto& list = samples.mutate();
        if (a > 0)
            list.insert(list.begin(), {0, anchor.x, anchor.y, true, std::nullopt});
        // For a piece from 3 to 5 and a last range ending at 9, merged has already returned to the
        // anchor at 5; this adds a sample at 9 so the path spans the range. Without a later range
        // nothing is added.
        double latest = b;
        if (!ranges.empty())
            latest = std::max_element(ranges.begin(), ranges.end(),
                                      [](const ManualReframeRange& x, const ManualReframeRange& y) {
                                          return x.end < y.end;
                                      })
                         ->end;
        if (latest > b)
            list.push_back({latest, anchor.x, anchor.y, true, std::nullopt});
    }
    SmartPanel result = panel;
    result.samples = std::move(samples);
    // The subject box and its time change together, because the box belongs to the start of the
    // piece.
    result.subject = piece.subject;
    result.subjectTime = a;
    result.framingAnchor = anchor;
    result.trackingRepairs = adding(panel.trackingRepairs.value_or(Repairs{}), a, b);
    if (!result.isValid())
        refuse();
    return result;
}

CowVector<ReframeSample> merged(const CowVector<ReframeSample>& original,
                                const CowVector<ReframeSample>& incoming, double start, double end,
                                const Center& fallback, bool restoreEnd) {
    std::vector<ReframeSample> samples;
    appendBefore(samples, original, start);
    // `incoming` must not be empty, here and at the back() calls below; replacing checks this
    // before calling.
    ReframeSample first = incoming.front();
    first.time = start;
    first.incomingCenter =
        original.empty() ? fallback : regionCenter(original, start, true, fallback);
    samples.push_back(first);
    appendBetween(samples, incoming, start, end);
    if (restoreEnd) {
        const Center back =
            original.empty() ? fallback : regionCenter(original, end, false, fallback);
        // The old path's centre takes over from `end` on, while the incoming centre is where the
        // new path arrives, so the change is a jump and not a slide.
        samples.push_back({end, back.x, back.y, confidentAt(original, end),
                           regionCenter(incoming, end, true, centerOf(incoming.back()))});
    } else {
        ReframeSample last = incoming.back();
        last.time = end;
        samples.push_back(last);
    }
    appendAfter(samples, original, end);
    return CowVector<ReframeSample>(std::move(samples));
}

ManualRanges corrected(const ManualRanges& ranges, const Center& center, const Center& incoming,
                       double at, double end) {
    ManualRanges result = ranges;
    const auto holding = std::find_if(result.begin(), result.end(),
                                      [at](const ManualReframeRange& r) { return r.contains(at); });
    if (holding != result.end()) {
        // The edit goes to the copied range's keys; the caller's list has to stay as it was, since
        // it is still read for the free interval.
        auto& keys = holding->keys.mutate();
        const auto close = std::find_if(keys.begin(), keys.end(), [at](const ManualReframeKey& k) {
            return std::abs(k.time - at) <= boundaryTolerance;
        });
        if (close != keys.end()) {
            // Re-aiming keeps the key's id and time, and avoids two keys less than a microsecond
            // apart.
            close->centerX = center.x;
            close->centerY = center.y;
            close->incomingCenter = incoming;
            return result;
        }
        keys.push_back(correctionKey(center, incoming, at));
        std::stable_sort(
            keys.begin(), keys.end(),
            [](const ManualReframeKey& x, const ManualReframeKey& y) { return x.time < y.time; });
        return result;
    }
    // No range holds the time at this point, so later starts alone limit the new range. With a
    // range from 6 to 8, a correction at 3 creates a range from 3 to 6 that leaves the existing
    // one untouched.
    double next = end;
    for (const ManualReframeRange& range : ranges)
        if (range.start > at)
            next = std::min(next, range.start);
    ManualReframeRange range;
    range.start = at;
    range.end = std::min(next, end);
    range.keys = CowVector<ManualReframeKey>{correctionKey(center, incoming, at)};
    result.push_back(std::move(range));
    std::stable_sort(
        result.begin(), result.end(),
        [](const ManualReframeRange& x, const ManualReframeRange& y) { return x.start < y.start; });
    return result;
}

ManualRanges removingManualKey(const ManualRanges& ranges, const QUuid& keyID,
                               const IncomingPosition& incoming) {
    std::size_t rangeIndex = 0;
    std::size_t keyIndex = 0;
    bool found = false;
    for (; rangeIndex < ranges.size() && !found; ++rangeIndex) {
        const CowVector<ManualReframeKey>& keys = ranges[rangeIndex].keys;
        for (keyIndex = 0; keyIndex < keys.size(); ++keyIndex)
            if (keys[keyIndex].id == keyID) {
                found = true;
                break;
            }
    }
    if (!found)
        return ranges;
    // The loop increments the index once more after the match, before it tests `found`, so this
    // steps back to the range that holds the key.
    --rangeIndex;
    ManualRanges result = ranges;
    ManualReframeRange& range = result[rangeIndex];
    const double removedTime = range.keys[keyIndex].time;
    auto& keys = range.keys.mutate();
    keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(keyIndex));
    if (keys.empty()) {
        result.erase(result.begin() + static_cast<std::ptrdiff_t>(rangeIndex));
        return result;
    }
    // Without its first key a range has no position for its opening stretch, so it shrinks:
    // removing 2 from keys 2, 4 and 7 moves the start to 4.
    if (keyIndex == 0)
        range.start = keys.front().time;
    // If the next key sits on the range's end, the shrunken range has no length and is dropped.
    if (range.end <= range.start) {
        result.erase(result.begin() + static_cast<std::ptrdiff_t>(rangeIndex));
        return result;
    }
    const auto following = std::find_if(
        keys.begin(), keys.end(), [&](const ManualReframeKey& k) { return k.time > removedTime; });
    // A following key without an incoming centre stores no arrival position, so there is nothing
    // to update.
    if (following == keys.end() || !following->incomingCenter)
        return result;
    // The window now reaches the following jump from wherever the keys before it bring it.
    const double jumpTime = following->time;
    // The arrival is measured on a copy without the jump and later keys, so the old jump cannot
    // influence it. Removing 4 from keys 2, 4 and 7 leaves the probe with 2 and asks for the
    // position at 7. A probe range left empty is erased, and the window is then placed without it.
    ManualRanges probe = result;
    auto& probeKeys = probe[rangeIndex].keys.mutate();
    probeKeys.erase(std::remove_if(probeKeys.begin(), probeKeys.end(),
                                   [&](const ManualReframeKey& k) { return k.time >= jumpTime; }),
                    probeKeys.end());
    if (probeKeys.empty())
        probe.erase(probe.begin() + static_cast<std::ptrdiff_t>(rangeIndex));
    following->incomingCenter = incoming(probe, jumpTime);
    return result;
}

VerticalReframe correcting(const VerticalReframe& plan, const Center& center, double at) {
    if (!plan.isValid() || plan.stackedLayout || plan.timelinePlans || !std::isfinite(at) ||
        !(plan.start <= at && at < plan.end) || !finite(center))
        return plan;
    // Measured on the unchanged plan, so the window still arrives where it did before the
    // correction and then jumps to the new centre.
    const Center incoming = incomingPosition(plan, at);
    VerticalReframe candidate = plan;
    candidate.manualRanges =
        corrected(plan.manualRanges, {unit(center.x), unit(center.y)}, incoming, at, plan.end);
    // Repairs win over keys, so one covering the new key would hide it. They are cut up to the
    // next old boundary: with a repair from 2 to 8, a correction at 4 and a key at 6, what remains
    // is 2 to 4 and 6 to 8.
    const std::optional<BaseTimelineRange> free =
        interval(plan.manualRanges, at, plan.start, plan.end);
    candidate.trackingRepairs =
        removing(plan.trackingRepairs.value_or(Repairs{}), at, free ? free->end : plan.end);
    return candidate.isValid() ? candidate : plan;
}

SmartPanel correcting(const SmartPanel& panel, const Center& center, double at, double end) {
    if (!panel.isValid() || !std::isfinite(at) || at < 0 || !std::isfinite(end) || !(at < end) ||
        !finite(center))
        return panel;
    const ManualRanges ranges = panel.manualRanges.value_or(ManualRanges{});
    const Center incoming = incomingPosition(panel, at, false);
    SmartPanel candidate = panel;
    candidate.manualRanges = corrected(ranges, {unit(center.x), unit(center.y)}, incoming, at, end);
    // As for a plan, the free stretch comes from the old ranges, but its limits are 0 and the
    // caller's `end`.
    const std::optional<BaseTimelineRange> free = interval(ranges, at, 0, end);
    candidate.trackingRepairs =
        removing(panel.trackingRepairs.value_or(Repairs{}), at, free ? free->end : end);
    return candidate.isValid() ? candidate : panel;
}

VerticalReframe removing(const VerticalReframe& plan, const QUuid& keyID) {
    VerticalReframe candidate = plan;
    candidate.manualRanges =
        removingManualKey(plan.manualRanges, keyID, [&plan](const ManualRanges& probe, double t) {
            // The probe is a whole plan with only its ranges replaced, so samples and repairs
            // still take part in placing the window. An unknown id leaves the ranges, and so the
            // plan, unchanged.
            VerticalReframe probed = plan;
            probed.manualRanges = probe;
            return incomingPosition(probed, t);
        });
    return candidate.isValid() ? candidate : plan;
}

SmartPanel removing(const SmartPanel& panel, const QUuid& keyID) {
    const auto withRanges = [&panel](const ManualRanges& ranges) {
        SmartPanel result = panel;
        // Removing the last key leaves the ranges absent and not empty, the same form that
        // clearing produces.
        result.manualRanges = ranges.empty() ? std::nullopt : std::optional<ManualRanges>(ranges);
        return result;
    };
    const ManualRanges before = panel.manualRanges.value_or(ManualRanges{});
    const ManualRanges ranges =
        removingManualKey(before, keyID, [&](const ManualRanges& probe, double t) {
            return incomingPosition(withRanges(probe), t, true);
        });
    // Returning early keeps the panel exactly as given when the id is unknown; rebuilding would
    // turn a present but empty list into an absent one.
    if (ranges == before)
        return panel;
    const SmartPanel candidate = withRanges(ranges);
    return candidate.isValid() ? candidate : panel;
}

SmartPanel clearing(const SmartPanel& panel) {
    SmartPanel result = panel;
    result.manualRanges.reset();
    return result;
}

} // namespace morvane::EditorVerticalTrackingRepair
