/*
 * Edits the manual keys of a text's track and sums up how far its samples can be relied on. Both
 * edits work on a copy and count on the keys being ascending in time, because the next key is
 * taken as the first later one in the list. Adding, moving or removing a key also rewrites the
 * incoming values stored in the key after it, which tie the path there to what comes before. The
 * two uncertainty summaries let a sample hold until the next sample's time, and the last one until
 * the text's end.
 */
#include "text/VideoTextTrackingKeys.h"

#include <QRectF>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

// Keys closer than this to a time are the key at that time.
constexpr double keyTolerance = 0.000001;

// The box at the origin with the size of `size`: only the size of an incoming box counts.
SubjectBox sizeOnly(const SubjectBox& size) {
    return SubjectBox::fromRect(QRectF(0, 0, size.width, size.height));
}

} // namespace

VideoTextOverlay correctingTracking(const VideoTextOverlay& text, const SubjectBox& box,
                                    double at) {
    // The finite check is needed on its own: NaN compares false with both ends and would pass the
    // range test. A time exactly at either end is accepted.
    if (!box.isValid() || !std::isfinite(at) || at < text.start || at > text.end)
        return text;
    // The key is stored in the canvas the track is measured in.
    SubjectBox measured = box;
    if (text.trackingProjection) {
        // The inverse takes the box from the current canvas back at the time `at`. When it gives
        // no box, the text is returned unchanged.
        const std::optional<QRectF> carried =
            text.trackingProjection->inverse().box(QRectF(box.x, box.y, box.width, box.height), at);
        if (!carried)
            return text;
        measured = SubjectBox::fromRect(*carried);
    }

    VideoTextOverlay copy = text;
    if (!copy.trackingBox)
        copy.trackingBox = box;
    // The key after `at` keeps the correction it is reached with now, so that the path from it
    // on does not move.
    const auto& keys = copy.trackingKeys.vector();
    const auto next = std::find_if(keys.begin(), keys.end(), [&](const TextTrackingKey& key) {
        return key.time > at + keyTolerance;
    });
    // Measured before the keys are edited, since the edit would change what trackingCorrection
    // answers, and kept by id because positions in the list can shift.
    std::optional<std::pair<QUuid, TextTrackingOffset>> relink;
    if (next != keys.end())
        relink.emplace(next->id, copy.trackingCorrection(next->time, true));

    // With `at` 2.0, a key at 2.0000005 is the one to move, while a key at 3.0 is the next one
    // found above.
    const auto existing = std::find_if(keys.begin(), keys.end(), [&](const TextTrackingKey& key) {
        return std::abs(key.time - at) < keyTolerance;
    });
    if (existing != keys.end()) {
        // An index stays usable after mutate(), which may move the keys to other storage and leave
        // the iterators behind.
        const auto index = existing - keys.begin();
        TextTrackingKey& key = copy.trackingKeys.mutate()[index];
        key.box = measured;
        key.overridesVerifiedPath = true;
    } else {
        // The limit stops additions only: a full list still lets an existing key be moved.
        if (keys.size() >= VideoTextOverlay::maximumKeyCount)
            return text;
        TextTrackingKey key;
        key.time = at;
        key.box = measured;
        // The centre, offset and region are read before the key joins the list, so they describe
        // the path as it runs without it.
        key.automaticCenter = copy.trackingAutomaticCenter(at, false);
        key.incomingOffset = copy.trackingCorrection(at, true);
        const std::optional<SubjectBox> region = copy.trackingRawROI(at, true);
        // Where the path has no region at this time, the key's own measured size stands in.
        key.incomingBox = sizeOnly(region ? *region : measured);
        key.overridesVerifiedPath = true;
        std::vector<TextTrackingKey>& list = copy.trackingKeys.mutate();
        list.push_back(std::move(key));
        // The key was appended at the end; sorting restores the ascending order that the search
        // for the next key depends on.
        std::stable_sort(
            list.begin(), list.end(),
            [](const TextTrackingKey& a, const TextTrackingKey& b) { return a.time < b.time; });
    }
    if (relink)
        for (TextTrackingKey& key : copy.trackingKeys.mutate())
            if (key.id == relink->first)
                key.incomingOffset = relink->second;
    return copy;
}

VideoTextOverlay removingTrackingKey(const VideoTextOverlay& text, const QUuid& keyID) {
    const auto& keys = text.trackingKeys.vector();
    const auto found = std::find_if(keys.begin(), keys.end(),
                                    [&](const TextTrackingKey& key) { return key.id == keyID; });
    if (found == keys.end())
        return text;
    // Copied out because its time and flag are still needed once the key has left the list.
    const TextTrackingKey removed = *found;

    VideoTextOverlay copy = text;
    std::vector<TextTrackingKey>& list = copy.trackingKeys.mutate();
    std::erase_if(list, [&](const TextTrackingKey& key) { return key.id == keyID; });
    // A key that kept to the verified path split nothing when it was made but sits inside a
    // repaired stretch: without it, the stretch is read as two.
    if (!removed.overridesVerifiedPath) {
        std::vector<TextTrackingRepairRange> ranges;
        ranges.reserve(copy.trackingRepairs.size() + 1);
        // With a key at 4, a range 2…6 becomes 2…4 and 4…6. The comparisons are strict, so a range
        // that starts or ends at 4 stays whole and no empty range appears.
        for (const TextTrackingRepairRange& range : copy.trackingRepairs) {
            if (range.start < removed.time && removed.time < range.end) {
                ranges.push_back({range.start, removed.time});
                ranges.push_back({removed.time, range.end});
            } else {
                ranges.push_back(range);
            }
        }
        copy.trackingRepairs = std::move(ranges);
    }
    const auto next = std::find_if(list.begin(), list.end(), [&](const TextTrackingKey& key) {
        return key.time > removed.time;
    });
    if (next != list.end()) {
        // The path as it arrives at the next key with only the keys before it.
        VideoTextOverlay before = copy;
        // `before` gets its own list, cut just short of the next key, so the correction written
        // into that key below cannot feed into its own measurement.
        before.trackingKeys =
            CowVector<TextTrackingKey>(std::vector<TextTrackingKey>(list.begin(), next));
        next->incomingOffset = before.trackingCorrection(next->time, true);
        // Without a region the next key keeps the incoming box it had.
        if (const std::optional<SubjectBox> region = before.trackingRawROI(next->time, true))
            next->incomingBox = sizeOnly(*region);
    }
    return copy;
}

std::vector<double> trackingGeometryTimes(const VideoTextOverlay& text) {
    std::vector<double> times;
    if (text.trackingSamples)
        for (const ReframeSample& sample : *text.trackingSamples)
            times.push_back(sample.time);
    for (const TextTrackingKey& key : text.trackingKeys)
        times.push_back(key.time);
    for (const TextTrackingRepairRange& range : text.trackingRepairs) {
        times.push_back(range.start);
        times.push_back(range.end);
    }
    // unique() drops only neighbouring equals, so the sort must come first. Equality is exact:
    // times that differ by a rounding error both stay.
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return times;
}

double uncertainSeconds(const VideoTextOverlay& text) {
    if (!text.trackingSamples)
        return 0;
    const std::vector<ReframeSample>& samples = text.trackingSamples->vector();
    double total = 0;
    for (std::size_t k = 0; k < samples.size(); ++k) {
        if (samples[k].confident)
            continue;
        const double next = k + 1 < samples.size() ? samples[k + 1].time : text.end;
        // For a text over 2…10 with an unconfident sample at 1 and the next sample at 3, this
        // gives 3 − 2 = 1 second. Samples wholly outside the text give a negative overlap and are
        // skipped.
        const double overlap = std::min(next, text.end) - std::max(samples[k].time, text.start);
        if (overlap > 0)
            total += overlap;
    }
    return total;
}

std::optional<double> firstUncertainTime(const VideoTextOverlay& text) {
    if (!text.trackingSamples)
        return std::nullopt;
    const std::vector<ReframeSample>& samples = text.trackingSamples->vector();
    for (std::size_t k = 0; k < samples.size(); ++k) {
        const double next = k + 1 < samples.size() ? samples[k + 1].time : text.end;
        // Strict comparisons leave out a sample that merely touches the text's start or end. An
        // unconfident sample at 1, followed by one at 3, in a text starting at 2 answers 2.
        if (!samples[k].confident && samples[k].time < text.end && text.start < next)
            return std::max(text.start, samples[k].time);
    }
    return std::nullopt;
}

} // namespace morvane
