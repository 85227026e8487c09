/*
 * Works out which stretch of a tracked text may be tracked anew and splices the new track into the
 * stored path. interval bounds the stretch, seed offers the box to begin from, and merging takes
 * the samples measured from there, asks interval again and builds a new text. merging first sets a
 * key at the start, then lines up the old samples before the stretch, a start sample, the new
 * inner ones, an end sample and the old ones after. The start and end samples hold an incoming
 * centre beside their own, so the path can jump at either edge.
 */
#include "text/EditorTextTrackingRepair.h"

#include "core/MorvaneError.h"
#include "text/VideoTextTrackingKeys.h"
#include "tracking/TrackingReprojectionError.h"
#include "tracking/VideoBlurRegion.h"

#include <QPointF>
#include <QRectF>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

namespace morvane::EditorTextTrackingRepair {

namespace {

constexpr double tolerance = 0.000001;

[[noreturn]] void refuse() {
    throw MorvaneError(MorvaneError::Case::invalidRange);
}

// merging reads the first and last sample and keeps the list in time order, so fewer than two
// samples, or two at the same time, are refused.
bool usableSamples(std::span<const ReframeSample> samples) {
    if (samples.size() < 2)
        return false;
    for (std::size_t k = 0; k < samples.size(); ++k) {
        const ReframeSample& sample = samples[k];
        if (!std::isfinite(sample.time) ||
            !ReframeSample::Center{sample.centerX, sample.centerY}.isValid() ||
            (sample.incomingCenter && !sample.incomingCenter->isValid()))
            return false;
        if (k > 0 && !(samples[k - 1].time < sample.time))
            return false;
    }
    return true;
}

// Repair ranges in order of their starts, overlapping ones joined; touching ones stay apart.
std::vector<TextTrackingRepairRange> joined(std::vector<TextTrackingRepairRange> ranges) {
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const TextTrackingRepairRange& a, const TextTrackingRepairRange& b) {
                         return a.start < b.start;
                     });
    std::vector<TextTrackingRepairRange> result;
    result.reserve(ranges.size());
    for (const TextTrackingRepairRange& range : ranges) {
        // The larger end is kept because a range can lie inside the one before: 1–6 followed by
        // 2–4 stays 1–6.
        if (!result.empty() && range.start < result.back().end)
            result.back().end = std::max(result.back().end, range.end);
        else
            result.push_back(range);
    }
    return result;
}

} // namespace

std::optional<TextTrackingRepairRange> interval(const VideoTextOverlay& text, double from) {
    if (!std::isfinite(from) || from < text.start || from >= text.end)
        return std::nullopt;
    // The first later key ends the search, which relies on keys in time order. In a text 0–10 with
    // keys at 2 and 6, a start at 2 gives 2–6 and a start at 6 gives 6–10, since a key at the
    // start itself does not count.
    double limit = text.end;
    for (const TextTrackingKey& key : text.trackingKeys)
        if (key.time > from + tolerance) {
            limit = key.time;
            break;
        }
    const double end = std::min(limit, text.end);
    if (!(from < end))
        return std::nullopt;
    return TextTrackingRepairRange{from, end};
}

std::optional<SubjectBox> seed(const VideoTextOverlay& text, double at) {
    for (const TextTrackingKey& key : text.trackingKeys) {
        if (std::abs(key.time - at) > tolerance)
            continue;
        if (!text.trackingProjection)
            return key.box;
        // A key's box is stored in the canvas of the track, so it has to be projected before it
        // can be offered in the current one.
        const std::optional<QRectF> shown = text.trackingProjection->box(
            QRectF(key.box.x, key.box.y, key.box.width, key.box.height), at);
        if (!shown)
            return std::nullopt;
        return SubjectBox::fromRect(*shown);
    }
    return text.trackingROI(at, false);
}

VideoTextOverlay merging(const VideoTextOverlay& text, std::span<const ReframeSample> samples,
                         const TextTrackingRepairRange& range, const SubjectBox& seedBox) {
    const double a = range.start;
    const double b = range.end;
    if (!text.isValid() || !std::isfinite(a) || !std::isfinite(b) || !(a < b) || a < text.start ||
        b > text.end)
        refuse();
    // The new track must cover the whole stretch: for 2–6, samples that begin at 2.1 or stop at
    // 5.9 are refused.
    if (!usableSamples(samples) || samples.front().time > a + tolerance ||
        samples.back().time < b - tolerance)
        refuse();
    // A key added inside the stretch meanwhile would be run over.
    const std::optional<TextTrackingRepairRange> current = interval(text, a);
    // If a key was set at 4 while 2–6 was being tracked, interval now answers 2–4 and the merge is
    // refused.
    if (!current || std::abs(current->end - b) > tolerance)
        refuse();

    // New positions are in the current canvas; the stored path is in the track's own.
    std::optional<TrackingProjection::Inverse> inverse;
    if (text.trackingProjection)
        inverse = text.trackingProjection->inverse();
    const auto stored = [&](const ReframeSample::Center& p, double at) {
        // Without a projection the two canvases are not told apart and positions are stored as
        // measured.
        if (!inverse)
            return p;
        const std::optional<QPointF> back = inverse->point(QPointF(p.x, p.y), at);
        if (!back)
            throw TrackingReprojection::ProjectionError(
                TrackingReprojection::ProjectionError::Case::ambiguous);
        return ReframeSample::Center{back->x(), back->y()};
    };

    VideoTextOverlay result = correctingTracking(text, seedBox, a);
    if (!result.trackingBox)
        refuse();
    // The repaired track is the verified path at its start; the repair changes no other key.
    for (TextTrackingKey& key : result.trackingKeys.mutate()) {
        if (std::abs(key.time - a) < tolerance) {
            key.overridesVerifiedPath = false;
            continue;
        }
        // Keys that correctingTracking may have altered are put back by id; a key with no match in
        // the original text stays as it was made.
        const auto& before = text.trackingKeys.vector();
        const auto same = std::find_if(before.begin(), before.end(),
                                       [&](const TextTrackingKey& k) { return k.id == key.id; });
        if (same != before.end())
            key = *same;
    }

    // A temporary region that is never stored: it lets trackingCenter read the new track exactly
    // at a and b, even if no sample falls there.
    VideoBlurRegion repaired;
    repaired.start = a;
    repaired.end = b;
    repaired.box = seedBox;
    repaired.samples = CowVector<ReframeSample>(std::vector(samples.begin(), samples.end()));

    const std::span<const ReframeSample> old =
        text.trackingSamples ? std::span<const ReframeSample>(text.trackingSamples->vector())
                             : std::span<const ReframeSample>();
    std::vector<ReframeSample> merged;
    merged.reserve(old.size() + samples.size() + 2);
    // An old sample exactly at a is left out, because the start sample below takes that time.
    const auto oldAt = std::lower_bound(
        old.begin(), old.end(), a, [](const ReframeSample& s, double t) { return s.time < t; });
    merged.insert(merged.end(), old.begin(), oldAt);

    ReframeSample first;
    first.time = a;
    const ReframeSample::Center from = stored(repaired.trackingCenter(a, false), a);
    first.centerX = from.x;
    first.centerY = from.y;
    first.confident = samples.front().confident;
    // The incoming centre is where the old path arrives at a, so the part before the stretch still
    // ends where it did. A text that had no track takes the centre at its start from the result
    // instead.
    first.incomingCenter = text.trackingBox ? text.trackingAutomaticCenter(a, true)
                                            : result.trackingAutomaticCenter(text.start, false);
    merged.push_back(first);

    for (const ReframeSample& sample : samples) {
        // Strict on both sides, since a and b get samples of their own: of samples at 2, 3, 4, 5
        // and 6 in a stretch 2–6, those at 3, 4 and 5 go in here.
        if (!(a < sample.time && sample.time < b))
            continue;
        ReframeSample inner = sample;
        const ReframeSample::Center at = stored({sample.centerX, sample.centerY}, sample.time);
        inner.centerX = at.x;
        inner.centerY = at.y;
        if (sample.incomingCenter)
            inner.incomingCenter = stored(*sample.incomingCenter, sample.time);
        merged.push_back(inner);
    }

    // The old samples after the stretch, and the last one up to its end.
    const auto after = std::upper_bound(
        oldAt, old.end(), b, [](double t, const ReframeSample& s) { return t < s.time; });
    const bool oldGoesOn = after != old.end();
    ReframeSample last;
    last.time = b;
    last.incomingCenter = stored(repaired.trackingCenter(b, true), b);
    // In a text 0–10, a stretch 6–10 with no old sample past 10 ends on the new track's own
    // position; a stretch 2–6 hands back to the old path.
    if (b >= text.end && !oldGoesOn) {
        const ReframeSample::Center to = stored(repaired.trackingCenter(b, false), b);
        last.centerX = to.x;
        last.centerY = to.y;
        last.confident = samples.back().confident;
    } else {
        // The old path resumes here: the position jumps back to it.
        const ReframeSample::Center resumed = text.trackingAutomaticCenter(b, false);
        last.centerX = resumed.x;
        last.centerY = resumed.y;
        // The resumed path takes its confidence from the last old sample at or before b; with none
        // there it counts as confident.
        last.confident = after == old.begin() || std::prev(after)->confident;
    }
    merged.push_back(last);
    const std::size_t spliced = merged.size();
    merged.insert(merged.end(), after, old.end());

    std::vector<TextTrackingRepairRange> ranges = result.trackingRepairs;
    ranges.push_back({a, b});
    result.trackingRepairs = joined(std::move(ranges));

    // The result must be valid. The old samples kept around the stretch were found valid with
    // the text (under the same projection), and a sample's validity is its own and its order
    // after the one before: so the splice with one old neighbour on each side, checked with
    // everything else of the result, stands for the whole list.
    if (merged.size() > VideoTextOverlay::maximumSampleCount)
        refuse();
    // The length is checked on the full list beforehand because the window hides it. With old
    // samples at 0, 1 … 9, a stretch 4–6 and one inner sample at 5, the window runs from 3 to 7.
    const std::size_t firstNew = static_cast<std::size_t>(oldAt - old.begin());
    const std::size_t windowStart = firstNew > 0 ? firstNew - 1 : 0;
    const std::size_t windowEnd = std::min(spliced + 1, merged.size());
    result.trackingSamples = CowVector<ReframeSample>(
        std::vector(merged.begin() + windowStart, merged.begin() + windowEnd));
    if (!result.isValid())
        refuse();
    // The full list replaces the window only after the check; returning earlier would lose the
    // path outside it.
    result.trackingSamples = CowVector<ReframeSample>(std::move(merged));
    return result;
}

} // namespace morvane::EditorTextTrackingRepair
