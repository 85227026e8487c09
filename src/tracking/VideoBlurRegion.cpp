/*
 * Computes where a blur region lies at a given time, how strongly it shows and whether its stored
 * data is consistent. A box is found in stages: rawBox chooses between full frame, manual keys,
 * tracked samples and the fixed box, then boxAt or pixelRect maps it through the tracking
 * projection, if there is one. Mask data carries a snapshot of the inputs it was computed from,
 * and a mismatch makes it unusable. The long lists are copy-on-write, which lets the checks
 * recognise an unchanged list by its storage.
 */
#include "tracking/VideoBlurRegion.h"
#include "tracking/VideoBlurRegionCheck.h"

#include "platform/GraphemeCount.h"
#include "platform/JsonReader.h"
#include "platform/TimeBracket.h"
#include "tracking/BlurGeometryRules.h"
#include "tracking/TrackingReprojection.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <type_traits>

namespace morvane {

namespace {

// Makes `copy` share the storage of `list` when both hold the same values.
template <typename T>
void shareWhenEqual(std::optional<CowVector<T>>& copy, const std::optional<CowVector<T>>& list) {
    // Equality is tested first, so the assignment changes only which storage is used, not the
    // contents.
    if (copy && list && *copy == *list)
        copy = list;
}

using BlurGeometryRules::fitsCanvas;
using BlurGeometryRules::isWithinTimeLimit;
using Center = ReframeSample::Center;

// Tolerance for matching stored frame times.
constexpr double frameTimeTolerance = 1e-9;
// Tolerance of the ends of mask coverage.
constexpr double coverageTolerance = 0.000001;
constexpr int maximumFrameSide = 32768;

template <class Item, class Time> bool strictlyIncreasing(const CowVector<Item>& items, Time time) {
    // The negated comparison makes a NaN beside another item fail. Empty and single-item lists
    // pass, so item values need their own check.
    for (std::size_t i = 1; i < items.size(); ++i)
        if (!(time(items[i - 1]) < time(items[i])))
            return false;
    return true;
}

Center centerOf(const ReframeSample& sample) {
    return {sample.centerX, sample.centerY};
}

QRectF rectOf(const SubjectBox& box) {
    return QRectF(box.x, box.y, box.width, box.height);
}

// Snaps the lookup time to a stored frame time, as the tracker measured the path only there.
double lookupTime(const std::optional<CowVector<double>>& frameTimes, double t, bool left) {
    // Before the first frame, and for a time that is not finite, the time goes back unchanged for
    // the caller to deal with.
    if (!frameTimes || frameTimes->empty() || !std::isfinite(t) ||
        t < frameTimes->front() - frameTimeTolerance)
        return t;
    const auto& times = frameTimes->vector();
    // From the left the last frame strictly before t is taken, otherwise the last one at or before
    // it. With frames 0, 0.04 and 0.08, t = 0.08 gives 0.04 from the left and 0.08 from the right,
    // while t = 0.05 gives 0.04 both ways.
    const auto found = left ? std::lower_bound(times.begin(), times.end(), t - frameTimeTolerance)
                            : std::upper_bound(times.begin(), times.end(), t + frameTimeTolerance);
    return found == times.begin() ? times.front() : *(found - 1);
}

} // namespace

bool VideoBlurRegion::hasRenderableGeometry() const {
    // The interval must be finite, start at or after zero, have a positive length and end within
    // the time limit.
    if (!std::isfinite(start) || start < 0 || !std::isfinite(end) ||
        end > BlurGeometryRules::timeLimit || !(start < end))
        return false;
    if (!fitsCanvas(box))
        return false;
    if (!std::isfinite(strength) || strength < 0.000001 || strength > 60)
        return false;
    if (!std::isfinite(exposure) || std::abs(exposure) > 4)
        return false;
    // NaN fails both comparisons and so is refused without a separate finite test.
    if (!(saturation >= 0 && saturation <= 2))
        return false;
    return !fadeStart ||
           (std::isfinite(*fadeStart) && std::abs(*fadeStart) <= BlurGeometryRules::timeLimit);
}

namespace {

// Whether `list` is the very storage of the same list of `valid`, a region found valid: no copy
// can have changed it since it was checked, as changing a shared list detaches it first.
template <class T>
bool checkedIn(const std::optional<CowVector<T>>& list, const VideoBlurRegion* valid,
               std::optional<CowVector<T>> VideoBlurRegion::*field) {
    // With no valid region to compare against, the result is false and the caller does the full
    // check.
    const std::optional<CowVector<T>>* known = valid ? &(valid->*field) : nullptr;
    return list && known && *known && list->sharesStorageWith(**known);
}

// Keys that hold the same bytes are equally valid: comparing bytes is cheaper than comparing
// fields, and during a drag a key list is checked against its stored self at every step.
static_assert(std::is_trivially_copyable_v<BlurManualKey> &&
              sizeof(BlurManualKey) == sizeof(QUuid) + sizeof(double) + sizeof(SubjectBox) &&
              sizeof(SubjectBox) == 4 * sizeof(double));

// How many keys of `keys` and `known`, counted from the front (or from the back), hold the same
// bytes; compared a block at a time, as a change of a long list touches one key or two.
std::size_t sameKeyCount(std::span<const BlurManualKey> keys, std::span<const BlurManualKey> known,
                         bool fromBack) {
    constexpr std::size_t block = 16;
    const std::size_t limit = std::min(keys.size(), known.size());
    // Both ranges are addressed from the same end, so lists of different lengths can be compared.
    // The caller keeps from + count within the shorter list, which keeps the subtraction from
    // wrapping.
    const auto same = [&](std::size_t from, std::size_t count) {
        const std::size_t a = fromBack ? keys.size() - from - count : from;
        const std::size_t b = fromBack ? known.size() - from - count : from;
        return std::memcmp(&keys[a], &known[b], count * sizeof(BlurManualKey)) == 0;
    };
    std::size_t count = 0;
    while (count + block <= limit && same(count, block))
        count += block;
    while (count < limit && same(count, 1))
        ++count;
    return count;
}

// The region's consistency, where the long lists shared with `valid` (a valid region, or none)
// are not walked again.
bool isValidRegion(const VideoBlurRegion& r, const VideoBlurRegion* valid) {
    // The cheap scalar checks come first; the rest of the function can then count on a usable
    // interval and box.
    if (!r.hasRenderableGeometry())
        return false;
    if (r.objectSelection && !r.objectSelection->isValid())
        return false;
    if (r.sourceFrameTimes &&
        !checkedIn(r.sourceFrameTimes, valid, &VideoBlurRegion::sourceFrameTimes)) {
        const auto& times = *r.sourceFrameTimes;
        // An absent list is fine, but a present one must hold at least one frame time.
        if (times.empty() || times.size() > VideoBlurRegion::maximumFrameTimeCount)
            return false;
        if (!std::all_of(times.begin(), times.end(), isWithinTimeLimit))
            return false;
        if (!strictlyIncreasing(times, [](double time) { return time; }))
            return false;
    }
    // Counting graphemes walks the text's boundaries: a name as the valid region's passes.
    if (r.name && !(valid && r.name == valid->name) &&
        !hasAtMostGraphemes(*r.name, VideoBlurRegion::maximumNameLength))
        return false;
    if (r.manualKeys.size() > VideoBlurRegion::maximumManualKeyCount)
        return false;
    // Keys and samples are judged differently with and without a projection, so an earlier result
    // may be reused only when both regions agree on having one.
    const bool projected = r.trackingProjection.has_value();
    // The keys in time order and each usable, where the keys that the valid region holds at
    // their places, from its front and from its back (on a canvas as projected), are known to
    // be; their ids distinct, which holds without counting when each is where the valid region
    // has it.
    const std::vector<BlurManualKey>& keys = r.manualKeys.vector();
    const std::size_t count = keys.size();
    std::size_t leading = 0;
    std::size_t trailing = 0;
    if (valid && valid->trackingProjection.has_value() == projected) {
        const std::vector<BlurManualKey>& known = valid->manualKeys.vector();
        // With 100 keys of which only the one at index 40 moved, leading becomes 40 and trailing
        // 59, leaving a single key to validate. The back is counted on what remains after the
        // front, so no key is counted twice.
        leading = sameKeyCount(keys, known, false);
        if (leading < count && leading < known.size())
            trailing = sameKeyCount(std::span(keys).subspan(leading),
                                    std::span(known).subspan(leading), true);
    }
    // Equal counts put the unchanged keys at both ends at the same indices, so only the ids in the
    // middle need comparing.
    bool idsInPlace = valid && count == valid->manualKeys.size();
    for (std::size_t i = leading; i < count - trailing; ++i) {
        idsInPlace = idsInPlace && keys[i].id == valid->manualKeys[i].id;
        if (!keys[i].isValid(projected))
            return false;
    }
    // Known keys keep their order among themselves: the pairs around the others are checked.
    for (std::size_t i = std::max<std::size_t>(leading, 1); i <= count - trailing && i < count; ++i)
        if (!(keys[i - 1].time < keys[i].time))
            return false;
    if (!idsInPlace) {
        // An id was moved, added or removed, or there is no valid region: duplicates show up as a
        // set smaller than the list.
        QSet<QUuid> ids;
        for (const BlurManualKey& key : r.manualKeys)
            ids.insert(key.id);
        if (static_cast<std::size_t>(ids.size()) != r.manualKeys.size())
            return false;
    }
    // An anchor describes the media the region is attached to, so it needs a target id. A region
    // attached to media may not carry a tracking projection as well.
    if (!r.targetMediaID && r.mediaAnchor)
        return false;
    if (r.targetMediaID && (r.trackingProjection || (r.mediaAnchor && !r.mediaAnchor->isValid())))
        return false;
    if (r.trackingProjection && !(valid && r.trackingProjection == valid->trackingProjection) &&
        !r.trackingProjection->isValid())
        return false;
    if (r.maskSamples) {
        const auto& masks = *r.maskSamples;
        if (masks.size() < VideoBlurRegion::minimumMaskSampleCount ||
            masks.size() > VideoBlurRegion::maximumMaskSampleCount)
            return false;
        // The snapshot taken with the masks must equal the current inputs; an absent maskBox
        // counts as a difference. Absent mask keys, however, equal an empty key list.
        if (r.maskBox != r.box || r.maskTrackingSamples != r.samples ||
            r.maskSourceFrameTimes != r.sourceFrameTimes ||
            r.maskObjectSelection != r.objectSelection ||
            r.maskManualKeys.value_or(CowVector<BlurManualKey>{}) != r.manualKeys)
            return false;
        // The PNG checks decode images: they come last.
        if (!checkedIn(r.maskSamples, valid, &VideoBlurRegion::maskSamples) &&
            (!strictlyIncreasing(masks,
                                 [](const VideoBlurMaskSample& mask) { return mask.time; }) ||
             !std::all_of(masks.begin(), masks.end(),
                          [](const VideoBlurMaskSample& mask) { return mask.isValid(); })))
            return false;
    } else if (r.maskBox || r.maskTrackingSamples || r.maskSourceFrameTimes || r.maskManualKeys ||
               r.maskObjectSelection) {
        // Snapshot fields without masks are a leftover state and make the region invalid;
        // clearMaskAnalysis resets them all together.
        return false;
    }
    // The samples' check depends on the projection's presence too.
    const bool samplesChecked = checkedIn(r.samples, valid, &VideoBlurRegion::samples) &&
                                valid->trackingProjection.has_value() == projected;
    if (r.samples && !samplesChecked) {
        const auto usable = [projected](const Center& center) {
            return projected ? TrackingReprojection::validPoint(center) : center.isValid();
        };
        if (r.samples->size() > VideoBlurRegion::maximumSampleCount)
            return false;
        for (const ReframeSample& sample : *r.samples) {
            if (!isWithinTimeLimit(sample.time) || !usable(centerOf(sample)))
                return false;
            // The incoming centre is a point on the path too, so it meets the same test as the
            // sample's own centre.
            if (sample.incomingCenter && !usable(*sample.incomingCenter))
                return false;
        }
        if (!strictlyIncreasing(*r.samples,
                                [](const ReframeSample& sample) { return sample.time; }))
            return false;
    }
    return true;
}

} // namespace

bool VideoBlurRegion::isValid() const {
    return isValidRegion(*this, nullptr);
}

// The second region must already have passed isValid: lists, keys and values it shares with the
// changed one are accepted on that ground.
bool isValidChangeOf(const VideoBlurRegion& changed, const VideoBlurRegion& valid) {
    return isValidRegion(changed, &valid);
}

// Checks the limits that span a whole list: the number of regions, distinct ids, and the totals of
// samples and mask bytes. These cheap sums come before the region checks, which may decode images.
bool VideoBlurRegion::valid(std::span<const VideoBlurRegion> regions) {
    if (regions.size() > maximumRegionCount)
        return false;
    QSet<QUuid> ids;
    std::size_t sampleCount = 0;
    qsizetype maskBytes = 0;
    for (const VideoBlurRegion& region : regions) {
        ids.insert(region.id);
        if (region.samples)
            sampleCount += region.samples->size();
        if (region.maskSamples)
            for (const VideoBlurMaskSample& mask : *region.maskSamples)
                if (mask.png)
                    maskBytes += mask.png->size();
    }
    if (static_cast<std::size_t>(ids.size()) != regions.size() ||
        sampleCount > maximumListSampleCount || maskBytes > maximumListMaskBytes)
        return false;
    return std::all_of(regions.begin(), regions.end(),
                       [](const VideoBlurRegion& region) { return region.isValid(); });
}

// Returns the centre at a time, or its limit from the left when asked, which differs where the
// path jumps. The fixed box's centre stands in before the first sample, without samples and for an
// unusable result.
ReframeSample::Center VideoBlurRegion::trackingCenter(double at, bool approachingFromLeft) const {
    const Center boxCenter{box.x + box.width / 2, box.y + box.height / 2};
    const double c = lookupTime(sourceFrameTimes, at, approachingFromLeft);
    if (!samples || samples->empty() || !std::isfinite(c) || c < samples->front().time)
        return boxCenter;
    const auto& path = *samples;
    // Snapping to an earlier frame already gives a value from before the time asked for. The left
    // limit is applied only when the lookup time still coincides with the request.
    const bool leftLimit = approachingFromLeft && std::abs(c - at) <= frameTimeTolerance;

    // The centre just before sample i: a held (unsure) centre ends there, else the path arrives
    // through the incoming centre of a jump.
    const auto incoming = [&](std::size_t i) -> Center {
        if (i >= 1 && !path[i - 1].confident)
            return centerOf(path[i - 1]);
        if (path[i].incomingCenter)
            return *path[i].incomingCenter;
        return i == 0 ? boxCenter : centerOf(path[i]);
    };

    Center candidate;
    const std::size_t last = path.size() - 1;
    if (c >= path[last].time) {
        candidate = leftLimit && c == path[last].time ? incoming(last) : centerOf(path[last]);
    } else if (c == path.front().time) {
        // Before the first sample the region sits at its fixed box, so that is the left limit
        // unless the sample names an incoming centre.
        candidate =
            leftLimit ? path.front().incomingCenter.value_or(boxCenter) : centerOf(path.front());
    } else {
        const std::size_t lo = timeBracket(path, c, [](const ReframeSample& s) { return s.time; });
        const ReframeSample& from = path[lo];
        const ReframeSample& to = path[lo + 1];
        if (c == from.time) {
            candidate = leftLimit ? incoming(lo) : centerOf(from);
        } else if (from.confident) {
            // The path heads for the incoming centre, not the one after the jump. From x 0.2 at 1
            // s to a sample at 2 s with incoming x 0.4 and centre x 0.6, the time 1.5 gives 0.3;
            // at 2 s the path is at 0.6.
            const Center target = to.incomingCenter.value_or(centerOf(to));
            const double fraction = (c - from.time) / (to.time - from.time);
            candidate = {from.centerX + (target.x - from.centerX) * fraction,
                         from.centerY + (target.y - from.centerY) * fraction};
        } else {
            // An unsure sample holds its centre until the next one instead of moving towards it.
            candidate = centerOf(from);
        }
    }
    const bool usable =
        trackingProjection ? TrackingReprojection::validPoint(candidate) : candidate.isValid();
    return usable ? candidate : boxCenter;
}

// Gives the box before projection. Full frame wins, then manual keys from the first key onwards,
// then the tracked path, then the fixed box.
SubjectBox VideoBlurRegion::rawBox(double at, bool approachingFromLeft) const {
    if (usesFullFrame)
        return fullFrameBox;
    // The left limit at the first key still belongs to the track, because the keys take over
    // exactly at that time.
    if (!manualKeys.empty() &&
        (at > manualKeys.front().time || (at == manualKeys.front().time && !approachingFromLeft))) {
        // The last box is held after the last key. Returning here also leaves a following key for
        // the interpolation below.
        if (at >= manualKeys.back().time)
            return manualKeys.back().box;
        const std::size_t lo =
            timeBracket(manualKeys, at, [](const BlurManualKey& key) { return key.time; });
        const BlurManualKey& from = manualKeys[lo];
        const BlurManualKey& to = manualKeys[lo + 1];
        const double f = (at - from.time) / (to.time - from.time);
        const auto mix = [f](double a, double b) { return a + (b - a) * f; };
        return SubjectBox::fromRect(QRectF(mix(from.box.x, to.box.x), mix(from.box.y, to.box.y),
                                           mix(from.box.width, to.box.width),
                                           mix(from.box.height, to.box.height)));
    }
    // With stored frame times the lookup tolerates a tiny deviation, so the start of the path gets
    // the same tolerance.
    const double epsilon = sourceFrameTimes ? frameTimeTolerance : 0;
    if (samples && !samples->empty() && at >= samples->front().time - epsilon) {
        const Center c = trackingCenter(at, approachingFromLeft);
        const double w = box.width;
        const double h = box.height;
        // Under a projection the centre may lie outside the canvas; the box then keeps its true
        // place for the mapping instead of being pushed back in.
        if (trackingProjection && !c.isValid())
            return {c.x - w / 2, c.y - h / 2, w, h};
        // The box keeps its size and is shifted inside the canvas: width 0.4 around x 0.9 would
        // start at 0.7 and is moved to 0.6.
        return {std::min(std::max(c.x - w / 2, 0.0), 1 - w),
                std::min(std::max(c.y - h / 2, 0.0), 1 - h), w, h};
    }
    return box;
}

SubjectBox VideoBlurRegion::boxAt(double at, bool approachingFromLeft) const {
    if (usesFullFrame)
        return fullFrameBox;
    const SubjectBox raw = rawBox(at, approachingFromLeft);
    if (!trackingProjection)
        return raw;
    // The projection can fail to map a box; a default SubjectBox is returned then.
    const auto mapped = trackingProjection->box(rectOf(raw), at);
    return mapped ? SubjectBox::fromRect(*mapped) : SubjectBox{};
}

// Returns a copy with the box at this time corrected by hand. Input that fails the checks, a
// failed inverse mapping or a full key list gives back the region unchanged.
VideoBlurRegion VideoBlurRegion::correcting(const SubjectBox& corrected, double at,
                                            double tolerance) const {
    if (!fitsCanvas(corrected) || !isWithinTimeLimit(at) || !std::isfinite(tolerance) ||
        tolerance < 0)
        return *this;
    SubjectBox keyBox = corrected;
    if (trackingProjection) {
        // The corrected box is drawn in the current canvas; the key stores it as measured.
        const auto anchored = trackingProjection->inverse().box(rectOf(corrected), at);
        if (!anchored)
            return *this;
        keyBox = SubjectBox::fromRect(*anchored);
    }
    VideoBlurRegion result = *this;
    // A key within the tolerance is reused, keeping its id and time, so repeated corrections at
    // one moment do not pile up keys.
    const auto close = std::find_if(manualKeys.begin(), manualKeys.end(), [&](const auto& key) {
        return std::abs(key.time - at) <= tolerance;
    });
    if (close != manualKeys.end()) {
        result.manualKeys.mutate()[static_cast<std::size_t>(close - manualKeys.begin())].box =
            keyBox;
    } else {
        if (manualKeys.size() >= maximumManualKeyCount)
            return *this;
        auto& keys = result.manualKeys.mutate();
        keys.push_back({QUuid::createUuid(), at, keyBox});
        // rawBox, geometryTimes and validation all expect the keys in time order, so the appended
        // key is moved to its place.
        std::stable_sort(keys.begin(), keys.end(),
                         [](const auto& a, const auto& b) { return a.time < b.time; });
    }
    // The masks were computed for the old keys, and keeping them would leave a snapshot that no
    // longer matches. A correction that changes nothing keeps them.
    if (result.manualKeys != manualKeys)
        result.clearMaskAnalysis();
    return result;
}

// Lists the times at which the geometry has a sample or key, sorted and without repeats. Samples
// from the first manual key on are left out, as rawBox ignores the track there.
std::vector<double> VideoBlurRegion::geometryTimes() const {
    std::vector<double> times;
    const bool keyed = !manualKeys.empty();
    if (samples)
        for (const ReframeSample& sample : *samples)
            if (!keyed || sample.time < manualKeys.front().time)
                times.push_back(sample.time);
    for (const BlurManualKey& key : manualKeys)
        times.push_back(key.time);
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return times;
}

bool VideoBlurRegion::hasProjectedGeometry(double at) const {
    if (!trackingProjection)
        return true;
    // Both the mapped box and the visible panel must exist at this time; a region without a
    // projection passes at once.
    return trackingProjection->box(rectOf(rawBox(at, false)), at).has_value() &&
           trackingProjection->clip(at).has_value();
}

bool VideoBlurRegion::isActive(double at) const {
    // The end is exclusive, so of two regions that meet at one time only the later is active
    // there.
    return enabled && std::isfinite(at) && start <= at && at < end;
}

double VideoBlurRegion::resolvedFadeStart() const {
    return fadeStart.value_or(start);
}

double VideoBlurRegion::entranceOpacity(double at) const {
    if (!isActive(at))
        return 0;
    if (!fadesIn)
        return 1;
    // A stored fade start may lie before the region's start, so the fade can already be under way,
    // or over, when the region becomes active.
    double fadeFrom = resolvedFadeStart();
    if (!std::isfinite(fadeFrom))
        fadeFrom = 0;
    const double p = std::min(std::max((at - fadeFrom) / fadeDuration, 0.0), 1.0);
    // Smoothstep eases both ends of the fade: p = 0.25 gives 0.15625 and p = 0.5 gives 0.5.
    return p * p * (3 - 2 * p);
}

bool VideoBlurRegion::hasEffect() const {
    // A region counts as having an effect while blur is on or a colour setting differs from
    // neutral, which is exposure 0 and saturation 1.
    return blurEnabled || exposure != 0 || saturation != 1;
}

bool VideoBlurRegion::isPlainRectangle() const {
    return exposure == 0 && saturation == 1 && !fadesIn && mode == VideoBlurMode::rectangle &&
           manualKeys.empty() && !trackingProjection.has_value();
}

// Cuts the region to the overlap with the range, or returns none when they do not overlap or the
// region is invalid. Keys, samples and masks stay whole, and the copy keeps the id, so it cannot
// stand in one list with the original: valid demands distinct ids.
std::optional<VideoBlurRegion> VideoBlurRegion::clipped(double rangeStart, double rangeEnd) const {
    if (!isValid() || !std::isfinite(rangeStart) || !std::isfinite(rangeEnd) ||
        !(rangeStart < rangeEnd))
        return std::nullopt;
    const double lo = std::max(rangeStart, start);
    const double hi = std::min(end, rangeEnd);
    if (!(lo < hi))
        return std::nullopt;
    VideoBlurRegion result = *this;
    result.start = lo;
    result.end = hi;
    // The fade start is pinned before the cut can move it. A region from 2 s cut at 5 s keeps
    // fading from 2 s instead of starting over at 5 s.
    if (fadesIn)
        result.fadeStart = resolvedFadeStart();
    return result;
}

bool VideoBlurRegion::hasMaskCoverage(double rangeStart, double rangeEnd) const {
    // A rectangle needs no mask, so it counts as covered whatever the range.
    if (mode == VideoBlurMode::rectangle)
        return true;
    if (!std::isfinite(rangeStart) || !std::isfinite(rangeEnd) || !(rangeStart < rangeEnd))
        return false;
    if (!maskSamples || maskSamples->size() < minimumMaskSampleCount)
        return false;
    // Masks made for another box, track, selection or set of keys do not count as coverage,
    // however long they reach.
    if (maskBox != box || maskTrackingSamples != samples ||
        maskSourceFrameTimes != sourceFrameTimes || maskObjectSelection != objectSelection ||
        maskManualKeys.value_or(CowVector<BlurManualKey>{}) != manualKeys)
        return false;
    // Only the two ends are compared with the range; gaps between the samples are not looked at
    // here.
    return maskSamples->front().time <= rangeStart + coverageTolerance &&
           maskSamples->back().time >= rangeEnd - coverageTolerance;
}

bool VideoBlurRegion::needsMaskAnalysis() const {
    return mode != VideoBlurMode::rectangle && !hasMaskCoverage(start, end);
}

bool VideoBlurRegion::maskNeedsReview() const {
    if (mode == VideoBlurMode::rectangle || !maskSamples)
        return false;
    // A frame without a PNG needs review even if it was not marked.
    return std::any_of(
        maskSamples->begin(), maskSamples->end(),
        [](const VideoBlurMaskSample& mask) { return mask.needsReview || !mask.png; });
}

// Holds each mask until the next one. Nothing is returned before the first mask or from the last
// one's time on, so the last only closes the range.
std::optional<VideoBlurMaskSample> VideoBlurRegion::maskSample(double at) const {
    if (!maskBox || *maskBox != box || !maskSamples || maskSamples->empty())
        return std::nullopt;
    const auto& masks = *maskSamples;
    if (!(at >= masks.front().time) || at >= masks.back().time)
        return std::nullopt;
    // The small shift lets a time just short of a stored frame, through rounding, already select
    // that frame's mask.
    const double t = sourceFrameTimes ? at + frameTimeTolerance : at;
    const auto& list = masks.vector();
    const auto after =
        std::upper_bound(list.begin(), list.end(), t,
                         [](double time, const auto& mask) { return time < mask.time; });
    return after == list.begin() ? list.front() : *(after - 1);
}

void VideoBlurRegion::clearMaskAnalysis() {
    // All six fields go together, since isValidRegion refuses snapshot fields without masks.
    maskSamples.reset();
    maskBox.reset();
    maskTrackingSamples.reset();
    maskSourceFrameTimes.reset();
    maskManualKeys.reset();
    maskObjectSelection.reset();
}

// Adds up the unsure stretches inside the region that are not overridden by manual keys. For a
// region 0…10 with unsure samples at 0 and 8, a sure one at 4 and a key at 9, that is 4 + 1 = 5
// seconds.
double VideoBlurRegion::uncertainSeconds() const {
    if (!samples || samples->empty())
        return 0;
    const double limit = manualKeys.empty() ? end : std::min(manualKeys.front().time, end);
    const auto& path = *samples;
    double total = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i].confident)
            continue;
        const double next = i + 1 < path.size() ? path[i + 1].time : end;
        // A stretch wholly outside the interval would come out negative, so it is counted as zero.
        total += std::max(0.0, std::min(next, limit) - std::max(path[i].time, start));
    }
    return total;
}

std::optional<double> VideoBlurRegion::firstUncertainTime() const {
    if (!samples)
        return std::nullopt;
    const double limit = manualKeys.empty() ? end : std::min(manualKeys.front().time, end);
    const auto& path = *samples;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i].confident || !(path[i].time < limit))
            continue;
        const double stretchEnd = i + 1 < path.size() ? path[i + 1].time : limit;
        // A stretch that began earlier but reaches into the region is reported at the region's
        // start.
        if (stretchEnd > start)
            return std::max(path[i].time, start);
    }
    return std::nullopt;
}

// Rounds the raw box to whole pixels of the anchor canvas and returns it as fractions of that
// canvas, ready for mapping. It needs renderable geometry and a projection, else it returns none.
std::optional<QRectF> VideoBlurRegion::roundedTrackingAnchorRect(double at,
                                                                 bool approachingFromLeft) const {
    if (!hasRenderableGeometry() || !trackingProjection)
        return std::nullopt;
    const auto W = static_cast<double>(trackingProjection->anchor.width());
    const auto H = static_cast<double>(trackingProjection->anchor.height());
    const SubjectBox r = rawBox(at, approachingFromLeft);
    double x0 = std::floor(r.x * W);
    double y0 = std::floor(r.y * H);
    double width;
    double height;
    if (samples && !samples->empty()) {
        // A tracked box gets a size that does not depend on its position, so it does not flicker
        // by a pixel as it moves. The extra pixel covers what rounding the origin down takes from
        // the far edge.
        width = std::ceil(r.width * W) + 1;
        height = std::ceil(r.height * H) + 1;
        // Only a box inside the canvas is held within it; one that has left it keeps its position.
        if (fitsCanvas(r)) {
            width = std::min(width, W);
            height = std::min(height, H);
            x0 = std::min(std::max(x0, 0.0), W - width);
            y0 = std::min(std::max(y0, 0.0), H - height);
        }
    } else {
        // Without samples both edges are rounded outwards, so the size may vary with the position.
        width = std::ceil((r.x + r.width) * W) - x0;
        height = std::ceil((r.y + r.height) * H) - y0;
    }
    return QRectF(x0 / W, y0 / H, width / W, height / H);
}

// Gives the region's rectangle in pixels of a frame. An unusable region, a frame side outside the
// limits or a failed projection gives an empty rectangle.
QRectF VideoBlurRegion::pixelRect(int width, int height, std::optional<double> at,
                                  bool approachingFromLeft, bool clipToCanvas) const {
    if (!hasRenderableGeometry() || width < 1 || width > maximumFrameSide || height < 1 ||
        height > maximumFrameSide)
        return QRectF(0, 0, 0, 0);
    const double W = width;
    const double H = height;
    if (usesFullFrame)
        return QRectF(0, 0, W, H);
    // Without a time there is nothing to project, so the fixed box is used even when a projection
    // exists.
    if (!trackingProjection || !at) {
        const SubjectBox b = at ? rawBox(*at, approachingFromLeft) : box;
        if (at && samples && !samples->empty()) {
            // The size is fixed here for the same reason as in roundedTrackingAnchorRect. At 1000
            // pixels, a box from 0.1005 with width 0.25 becomes 251 pixels from 100, which covers
            // 100.5 to 350.5.
            const double w = std::min(std::ceil(b.width * W) + 1, W);
            const double h = std::min(std::ceil(b.height * H) + 1, H);
            const double x = std::min(std::max(std::floor(b.x * W), 0.0), W - w);
            const double y = std::min(std::max(std::floor(b.y * H), 0.0), H - h);
            return QRectF(x, y, w, h);
        }
        const double x0 = std::max(std::floor(b.x * W), 0.0);
        const double y0 = std::max(std::floor(b.y * H), 0.0);
        const double x1 = std::min(std::ceil((b.x + b.width) * W), W);
        const double y1 = std::min(std::ceil((b.y + b.height) * H), H);
        // A box rounded and cut at the canvas edge could end before it begins; the maximum keeps
        // the size from going negative.
        return QRectF(x0, y0, std::max(x1 - x0, 0.0), std::max(y1 - y0, 0.0));
    }
    // The rounding is done on the anchor canvas first and the result is mapped, then rounded
    // outwards again for this frame.
    const auto anchorRect = roundedTrackingAnchorRect(*at, approachingFromLeft);
    if (!anchorRect)
        return QRectF(0, 0, 0, 0);
    const auto p = trackingProjection->box(*anchorRect, *at);
    if (!p)
        return QRectF(0, 0, 0, 0);
    const double x0 = std::floor(p->left() * W);
    const double y0 = std::floor(p->top() * H);
    const QRectF rect(x0, y0, std::ceil(p->right() * W) - x0, std::ceil(p->bottom() * H) - y0);
    if (!clipToCanvas)
        return rect;
    // The empty default matters: if the projection has no panel at this time, the intersection
    // below leaves nothing.
    QRectF clip(0, 0, 0, 0);
    if (const auto panel = trackingProjection->clip(*at))
        clip = QRectF(std::round(panel->x() * W), std::round(panel->y() * H),
                      std::round(panel->width() * W), std::round(panel->height() * H));
    return rect.intersected(QRectF(0, 0, W, H)).intersected(clip);
}

double VideoBlurRegion::radius(double width, double height, double scale) const {
    if (!std::isfinite(width) || !(width > 0) || !std::isfinite(height) || !(height > 0) ||
        !std::isfinite(scale) || !(scale > 0))
        return 0;
    // Strength is in pixels for a shorter side of 720 and grows with the frame: strength 20 at
    // 1920×1080 and scale 1 gives 30. The result is capped at 1024.
    const double value = scale * std::min(width, height) * strength / 720;
    // A strength that is not a positive number (an unvalidated record) blurs nothing.
    if (!(value > 0))
        return 0;
    return std::min(value, 1024.0);
}

void to_json(Json& j, const VideoBlurRegion& region) {
    j = Json{{"id", region.id},
             {"start", region.start},
             {"end", region.end},
             {"box", region.box},
             {"strength", region.strength},
             {"blurEnabled", region.blurEnabled},
             {"exposure", region.exposure},
             {"saturation", region.saturation},
             {"enabled", region.enabled},
             {"inverted", region.inverted},
             {"fadesIn", region.fadesIn},
             {"mode", region.mode},
             {"manualKeys", region.manualKeys},
             {"usesFullFrame", region.usesFullFrame}};
    putOptional(j, "fadeStart", region.fadeStart);
    putOptional(j, "samples", region.samples);
    putOptional(j, "sourceFrameTimes", region.sourceFrameTimes);
    putOptional(j, "objectSelection", region.objectSelection);
    putOptional(j, "maskObjectSelection", region.maskObjectSelection);
    putOptional(j, "maskSamples", region.maskSamples);
    putOptional(j, "maskBox", region.maskBox);
    putOptional(j, "maskTrackingSamples", region.maskTrackingSamples);
    putOptional(j, "maskSourceFrameTimes", region.maskSourceFrameTimes);
    putOptional(j, "name", region.name);
    putOptional(j, "maskManualKeys", region.maskManualKeys);
    putOptional(j, "trackingProjection", region.trackingProjection);
    putOptional(j, "targetMediaID", region.targetMediaID);
    putOptional(j, "mediaAnchor", region.mediaAnchor);
}

// Only id, start, end and box must be present. The other keys have fallbacks, and every field is
// assigned, so a reused region keeps no old values. Limits and consistency are left to isValid.
void from_json(const Json& j, VideoBlurRegion& region) {
    const ObjectReader r(j);
    region.id = r.required<QUuid>("id");
    region.start = r.required<double>("start");
    region.end = r.required<double>("end");
    region.box = r.required<SubjectBox>("box");
    region.strength = r.optional<double>("strength", 20);
    region.blurEnabled = r.optional<bool>("blurEnabled", true);
    region.exposure = r.optional<double>("exposure", 0);
    region.saturation = r.optional<double>("saturation", 1);
    region.enabled = r.optional<bool>("enabled", true);
    region.inverted = r.optional<bool>("inverted", false);
    region.fadesIn = r.optional<bool>("fadesIn", false);
    region.fadeStart = r.optional<double>("fadeStart");
    region.samples = r.optional<CowVector<ReframeSample>>("samples");
    region.sourceFrameTimes = r.optional<CowVector<double>>("sourceFrameTimes");
    region.mode = r.optional<VideoBlurMode>("mode", VideoBlurMode::rectangle);
    region.objectSelection = r.optional<VideoObjectSelection>("objectSelection");
    region.maskObjectSelection = r.optional<VideoObjectSelection>("maskObjectSelection");
    region.maskSamples = r.optional<CowVector<VideoBlurMaskSample>>("maskSamples");
    region.maskBox = r.optional<SubjectBox>("maskBox");
    region.maskTrackingSamples = r.optional<CowVector<ReframeSample>>("maskTrackingSamples");
    region.maskSourceFrameTimes = r.optional<CowVector<double>>("maskSourceFrameTimes");
    region.name = r.optional<QString>("name");
    region.manualKeys = r.optional<CowVector<BlurManualKey>>("manualKeys", {});
    region.maskManualKeys = r.optional<CowVector<BlurManualKey>>("maskManualKeys");
    region.trackingProjection = r.optional<TrackingProjection>("trackingProjection");
    region.targetMediaID = r.optional<QUuid>("targetMediaID");
    region.mediaAnchor = r.optional<VideoBlurMediaAnchor>("mediaAnchor");
    region.usesFullFrame = r.optional<bool>("usesFullFrame", false);
    // The mask's snapshot of the track is most often the track itself: kept as one list, as the
    // editor holds it, it costs its memory once and compares by identity.
    shareWhenEqual(region.maskTrackingSamples, region.samples);
    // This has to come after both lists of each pair are read. Shared storage also means that a
    // later change to one list detaches it and leaves the other as it was.
    shareWhenEqual(region.maskSourceFrameTimes, region.sourceFrameTimes);
}

} // namespace morvane
