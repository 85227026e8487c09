/*
 * Carries blur regions through an edit of the base timeline and, separately, points them at new
 * media identifiers. blurRegions() has retimed() make a copy of a region for a piece, with its
 * times moved from the piece's old clock to its new one. Values needed at a cut are read from the
 * untouched region, which is still on the old clock. Masks come last, because retimeMasks() stores
 * copies of the samples, keys and frame times that were moved before it.
 */
#include "tracking/BaseTimelineRetimingBlur.h"

#include "timeline/BaseTimelineRetimingPieces.h"
#include "tracking/BaseTimelineRetimingProjection.h"
#include "tracking/BaseTimelineRetimingSamples.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace morvane::BaseTimelineRetiming {

namespace {

CowVector<BlurManualKey> manualKeys(const VideoBlurRegion& region,
                                    const BaseTimelineTimeMap& piece) {
    const std::vector<BlurManualKey>& keys = region.manualKeys.vector();
    const double offset = piece.offset();
    std::vector<BlurManualKey> kept;
    for (const BlurManualKey& key : keys) {
        // Both ends count, so a key exactly on a cut is kept by a piece ending there and by one
        // starting there. With an offset of -6, a key at 12 moves to 6.
        if (piece.oldStart <= key.time && key.time <= piece.oldEnd) {
            BlurManualKey moved = key;
            moved.time += offset;
            kept.push_back(std::move(moved));
        }
    }
    if (keys.empty())
        return kept;
    // Keys govern the box from the first one on: pin it where the piece cuts into that stretch.
    const double firstKey = keys.front().time;
    // Keys at 5 and 25 both miss a piece from 10 to 20, yet they govern all of it, so it gets two
    // new keys holding the region's boxes at 10 and 20. If the first key is at 12, only the end is
    // pinned, since no key governs the stretch before it.
    const bool startCovered = std::any_of(kept.begin(), kept.end(), [&](const BlurManualKey& k) {
        return std::abs(k.time - piece.newStart) < timeTolerance;
    });
    if (firstKey < piece.oldStart && !startCovered)
        kept.insert(kept.begin(), BlurManualKey{QUuid::createUuid(), piece.newStart,
                                                region.rawBox(piece.oldStart, false)});
    // Read after the start may have been pinned. A key already at the end is not doubled.
    const double lastTime =
        kept.empty() ? -std::numeric_limits<double>::infinity() : kept.back().time;
    if (firstKey < piece.oldEnd && std::abs(lastTime - piece.newEnd) > timeTolerance)
        kept.push_back(
            BlurManualKey{QUuid::createUuid(), piece.newEnd, region.rawBox(piece.oldEnd, true)});
    return kept;
}

void retimeMasks(VideoBlurRegion& copy, const VideoBlurRegion& region,
                 const BaseTimelineTimeMap& piece) {
    if (!region.maskSamples)
        return;
    // Masks that do not cover the whole piece are dropped altogether; the copy would otherwise
    // keep samples on the old clock.
    if (!region.hasMaskCoverage(piece.oldStart, piece.oldEnd)) {
        copy.clearMaskAnalysis();
        return;
    }
    // Both ends of the piece become sample times even where the region has no sample: samples at
    // 9, 11, 19 and 21 in a piece from 10 to 20 give 10, 11, 19 and 20.
    std::vector<double> times{piece.oldStart};
    for (const VideoBlurMaskSample& mask : *region.maskSamples)
        if (piece.oldStart < mask.time && mask.time < piece.oldEnd)
            times.push_back(mask.time);
    times.push_back(piece.oldEnd);
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());

    std::vector<VideoBlurMaskSample> masks;
    masks.reserve(times.size());
    for (const double t : times) {
        const std::optional<VideoBlurMaskSample> found = region.maskSample(t);
        const VideoBlurMaskSample& source =
            found ? *found : region.maskSamples->back(); // the last one closes the range
        masks.push_back({t + piece.offset(), source.png, source.needsReview});
    }
    copy.maskSamples = CowVector<VideoBlurMaskSample>(std::move(masks));
    copy.maskBox = copy.box;
    copy.maskTrackingSamples = copy.samples;
    copy.maskManualKeys = copy.manualKeys;
    copy.maskSourceFrameTimes = copy.sourceFrameTimes;
}

std::optional<VideoBlurRegion> retimed(const VideoBlurRegion& region,
                                       const BaseTimelineTimeMap& piece,
                                       const BaseTimelineEdit& edit) {
    const double offset = piece.offset();
    VideoBlurRegion copy = region;
    // A region that fades in without a stored start gets the resolved one written down, so the
    // fade keeps its place relative to the original region.
    if (region.fadesIn || region.fadeStart)
        copy.fadeStart = region.resolvedFadeStart() + offset;
    // The delta moves against the offset, so that a time plus the delta keeps its sum: with an
    // offset of -6, 12 + 3 becomes 6 + 9.
    if (copy.mediaAnchor)
        copy.mediaAnchor->sourceDelta -= offset;
    if (region.samples) {
        CenterEvaluator evaluator;
        if (region.sourceFrameTimes)
            evaluator = [&region](double at, bool fromLeft) {
                return region.trackingCenter(at, fromLeft);
            };
        const SubjectBox& box = region.box;
        copy.samples = samples(*region.samples, {piece},
                               ReframeSample::Center{box.x + box.width / 2, box.y + box.height / 2},
                               true, region.trackingProjection, evaluator);
    }
    if (region.sourceFrameTimes) {
        // The new start stands for the frame showing at the cut, so a frame within the tolerance
        // of the old start is not added again. For a piece from 10 to 20 moved to 4, frames at 9,
        // 10, 11 and 20 give 4 and 5.
        std::vector<double> times{piece.newStart};
        for (const double t : *region.sourceFrameTimes)
            if (piece.oldStart + timeTolerance < t && t < piece.oldEnd)
                times.push_back(t + offset);
        copy.sourceFrameTimes = CowVector<double>(std::move(times));
    }
    copy.manualKeys = manualKeys(region, piece);
    if (region.trackingProjection) {
        if (auto projection = retimedProjection(*region.trackingProjection, pieceEdit(edit, piece)))
            copy.trackingProjection = std::move(projection);
    }
    retimeMasks(copy, region, piece);
    return copy;
}

} // namespace

CowVector<VideoBlurRegion> blurRegions(const CowVector<VideoBlurRegion>& regions,
                                       const BaseTimelineEdit& edit) {
    return eachPiece(regions, edit,
                     [&edit](const VideoBlurRegion& region, const BaseTimelineTimeMap& piece) {
                         return retimed(region, piece, edit);
                     });
}

// If `ids` maps only A to B, a region on A moves to B, one on C is dropped, and one without a
// target stays unchanged. The order is kept.
CowVector<VideoBlurRegion> retargetBlur(const CowVector<VideoBlurRegion>& regions,
                                        const std::map<QUuid, QUuid>& ids) {
    std::vector<VideoBlurRegion> result;
    result.reserve(regions.size());
    for (const VideoBlurRegion& region : regions) {
        if (!region.targetMediaID) {
            result.push_back(region);
            continue;
        }
        const auto found = ids.find(*region.targetMediaID);
        if (found == ids.end())
            continue;
        VideoBlurRegion copy = region;
        copy.targetMediaID = found->second;
        result.push_back(std::move(copy));
    }
    return result;
}

} // namespace morvane::BaseTimelineRetiming
