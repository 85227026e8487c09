/*
 * Rebuilds a vertical plan after a timeline edit by cutting it along the kept pieces and shifting
 * what remains by each piece's offset. A plain plan has its samples, manual ranges and smart
 * layout carried over directly. A plan with timelinePlans has its slices cut instead, and their
 * inner plans go back through retimed with an edit narrowed to one piece. Centres at the cuts of
 * the main path are read from the old plan, so the new path begins and ends where the old one
 * stood. The sets of claimed ids live within one call.
 */
#include "tracking/BaseTimelineRetimingPlan.h"

#include "reframe/VerticalReframe.h"
#include "timeline/BaseTimelineRetimingPieces.h"
#include "tracking/BaseTimelineRetimingSamples.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace morvane::BaseTimelineRetiming {

namespace {

ReframeSample::Center centerOf(const SubjectBox& box) {
    return {box.x + box.width / 2, box.y + box.height / 2};
}

// The sort is stable, so entries that start at the same instant keep the order in which they were
// built.
template <class T> void sortByStart(std::vector<T>& list) {
    std::stable_sort(list.begin(), list.end(),
                     [](const T& a, const T& b) { return a.start < b.start; });
}

// The first holder of an id keeps it; later copies get new ones.
QUuid claimed(const QUuid& id, QSet<QUuid>& claims) {
    if (claims.contains(id))
        return QUuid::createUuid();
    claims.insert(id);
    return id;
}

// Intersects the ranges with the kept intervals and moves the overlaps to new time. With maps 0–6
// unmoved and 8–12 moved by −2, a range 4–10 becomes 4–6 and 6–8; touching results are not joined.
// An absent list stays absent, while a list whose ranges were all removed comes back empty.
std::optional<std::vector<BaseTimelineRange>>
repairRanges(const std::optional<std::vector<BaseTimelineRange>>& ranges,
             const std::vector<BaseTimelineTimeMap>& maps) {
    if (!ranges)
        return std::nullopt;
    std::vector<BaseTimelineRange> result;
    for (const BaseTimelineRange& range : *ranges) {
        for (const BaseTimelineTimeMap& map : maps) {
            const double lo = std::max(range.start, map.oldStart);
            const double hi = std::min(range.end, map.oldEnd);
            if (lo < hi)
                result.push_back({lo + map.offset(), hi + map.offset()});
        }
    }
    sortByStart(result);
    return result;
}

// Turns the keys of a range into a sample path, lets samples() cut that path, then turns the
// result back into keys. This way a cut between two keys gets a boundary key holding the centre
// the path had there.
std::vector<ManualReframeRange> manualRanges(const std::vector<ManualReframeRange>& ranges,
                                             const BaseTimelineEdit& edit) {
    QSet<QUuid> claims;
    std::vector<ManualReframeRange> result;
    for (const ManualReframeRange& range : ranges) {
        const std::vector<ManualReframeKey>& keys = range.keys.vector();
        // The keys as a path: a jump key without an incoming centre arrives from its
        // predecessor's centre.
        std::vector<ReframeSample> path;
        path.reserve(keys.size());
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const ManualReframeKey& key = keys[i];
            std::optional<ReframeSample::Center> incoming = key.incomingCenter;
            // A jump to 0.7 after a key at 0.3 is given 0.3 as its incoming centre, so that a cut
            // just before the jump can still read where the path arrived. The first key has no
            // predecessor and stays without one.
            if (!incoming && key.jump && i > 0)
                incoming = ReframeSample::Center{keys[i - 1].centerX, keys[i - 1].centerY};
            path.push_back({key.time, key.centerX, key.centerY, true, incoming});
        }
        std::optional<ReframeSample::Center> seed;
        if (!keys.empty())
            seed = ReframeSample::Center{keys.front().centerX, keys.front().centerY};
        const CowVector<ReframeSample> pathList(std::move(path));

        // Extrapolation is on below, so a piece gets a key at its start and its end even where the
        // old keys do not reach that far; before the first key the seed supplies that key's
        // centre.
        for (const BaseTimelineTimeMap& piece : mappedPieces(edit, range.start, range.end)) {
            ManualReframeRange copy;
            copy.id = claimed(range.id, claims);
            copy.start = piece.newStart;
            copy.end = piece.newEnd;
            const double offset = piece.offset();
            std::vector<ManualReframeKey> newKeys;
            for (const ReframeSample& sample :
                 samples(pathList, {piece}, seed, true, std::nullopt)) {
                // Keys are in time order: the first one that may lie within the tolerance.
                const auto match =
                    std::lower_bound(keys.begin(), keys.end(), sample.time - timeTolerance,
                                     [offset](const ManualReframeKey& key, double time) {
                                         return key.time + offset <= time;
                                     });
                const bool matched = match != keys.end() &&
                                     std::abs(match->time + offset - sample.time) < timeTolerance;
                ManualReframeKey key;
                if (matched) {
                    // Copying the old key keeps its id and its jump flag, which a sample cannot
                    // carry. A sample without a match is a new boundary point and gets a fresh id.
                    key = *match;
                } else {
                    key.id = QUuid::createUuid();
                    key.centerX = sample.centerX;
                    key.centerY = sample.centerY;
                    key.jump = false;
                    key.incomingCenter = std::nullopt;
                }
                // The sample's time replaces the key's own, so that a key lying within the
                // tolerance of a cut lands exactly on the boundary.
                key.time = sample.time;
                if (sample.incomingCenter)
                    key.incomingCenter = sample.incomingCenter;
                newKeys.push_back(std::move(key));
            }
            copy.keys = CowVector<ManualReframeKey>(std::move(newKeys));
            result.push_back(std::move(copy));
        }
    }
    sortByStart(result);
    return result;
}

// Cuts the scenes by the kept pieces. The result carries a scene list even if the layout had none,
// because after a cut one set of panels can no longer describe the whole range.
SmartLayout smartLayout(const SmartLayout& layout, const VerticalReframe& plan,
                        const std::vector<BaseTimelineTimeMap>& pieces,
                        const BaseTimelineEdit& edit) {
    std::vector<SmartScene> scenes;
    if (layout.scenes) {
        scenes = *layout.scenes;
    } else {
        // A layout without scenes is treated as one scene spanning the plan, so both forms go
        // through the same loop.
        SmartScene scene;
        scene.start = plan.start;
        scene.end = plan.end;
        scene.panels = layout.panels;
        scene.primaryOnTop = layout.primaryOnTop;
        scene.topFraction = layout.topFraction;
        scenes.push_back(std::move(scene));
    }

    QSet<QUuid> claims;
    std::vector<SmartScene> copies;
    for (const SmartScene& scene : scenes) {
        for (const BaseTimelineTimeMap& piece : pieces) {
            const double lo = std::max(piece.oldStart, scene.start);
            const double hi = std::min(piece.oldEnd, scene.end);
            if (hi <= lo)
                continue;
            const double offset = piece.offset();
            // The overlap of scene and piece becomes a piece of its own. A scene 2–8 under a piece
            // 5–10 moved by −2 gives the old interval 5–8 and the new one 3–6. The edit narrowed
            // to it stops manual ranges from reaching past the scene's borders.
            const BaseTimelineTimeMap clippedPiece{piece.oldSpanID, piece.newSpanID, lo, hi,
                                                   lo + offset,     hi + offset};
            const BaseTimelineEdit clippedEdit = pieceEdit(edit, clippedPiece);
            SmartScene copy = scene;
            copy.id = claimed(scene.id, claims);
            copy.start = lo + offset;
            copy.end = hi + offset;
            for (SmartPanel& panel : copy.panels) {
                if (!panel.samples.empty()) {
                    const ReframeSample::Center seed =
                        panel.framingAnchor ? *panel.framingAnchor
                        : panel.subject     ? centerOf(*panel.subject)
                                            : ReframeSample::Center{panel.samples.front().centerX,
                                                                panel.samples.front().centerY};
                    // The anchor is written out because the cut can change which sample comes
                    // first, and a later fallback to the first sample would then give another
                    // centre.
                    panel.framingAnchor = seed;
                    panel.samples =
                        samples(panel.samples, {clippedPiece}, seed, false, std::nullopt);
                }
                if (panel.subjectTime) {
                    // The subject's instant moves with the piece even when it lies outside it. One
                    // that would fall before zero is cleared: 1.0 with an offset of −3 gives −2,
                    // hence none.
                    const double moved = *panel.subjectTime + offset;
                    panel.subjectTime =
                        moved >= 0 ? std::optional<double>(moved) : std::optional<double>();
                }
                panel.manualRanges = manualRanges(
                    panel.manualRanges.value_or(std::vector<ManualReframeRange>{}), clippedEdit);
                panel.trackingRepairs = repairRanges(panel.trackingRepairs, {clippedPiece});
            }
            copies.push_back(std::move(copy));
        }
    }
    sortByStart(copies);

    SmartLayout result = layout;
    // The layout's own panels follow the first surviving scene. With no survivor they stay as they
    // were, and the scene list is empty.
    if (!copies.empty())
        result.panels = copies.front().panels;
    result.scenes = std::move(copies);
    return result;
}

// Calls itself for the slices of a montage plan. An absent plan and a plan with no kept piece both
// give none, which the slices store as such.
std::optional<VerticalReframe> retimed(const std::optional<VerticalReframe>& plan,
                                       const BaseTimelineEdit& edit) {
    if (!plan)
        return std::nullopt;
    const std::vector<BaseTimelineTimeMap> pieces = mappedPieces(edit, plan->start, plan->end);
    if (pieces.empty())
        return std::nullopt;

    VerticalReframe result;
    // Taking the front's start and the back's end as the hull relies on the pieces being in order
    // of new time.
    result.start = pieces.front().newStart;
    result.end = pieces.back().newEnd;
    result.sourceWidth = plan->sourceWidth;
    result.sourceHeight = plan->sourceHeight;
    result.subject = plan->subject;
    result.outputWidth = plan->outputWidth;
    result.trackingRepairs = repairRanges(plan->trackingRepairs, pieces);

    const VerticalReframe& before = *plan;
    // The evaluator refers to the old plan and not the one being built, so window edges see the
    // path as it was before the edit. The reference need only last for this call.
    const CenterEvaluator evaluator = [&before](double at, bool fromLeft) {
        return before.trackingCenter(at, fromLeft);
    };

    if (!plan->timelinePlans) {
        result.samples =
            samples(plan->samples, pieces, centerOf(plan->subject), false, std::nullopt, evaluator);
        result.manualRanges = manualRanges(plan->manualRanges, edit);
        result.stackedLayout = plan->stackedLayout;
        if (result.stackedLayout && result.stackedLayout->smart)
            result.stackedLayout->smart =
                smartLayout(*result.stackedLayout->smart, *plan, pieces, edit);
        return result;
    }

    std::vector<TimedVerticalReframe> slices;
    for (const TimedVerticalReframe& slice : *plan->timelinePlans) {
        // Narrowing the edit to one piece keeps the inner plan from also picking up material of
        // the slice's other pieces, which become slices of their own.
        for (const BaseTimelineTimeMap& piece : mappedPieces(edit, slice.start, slice.end))
            slices.push_back(
                {piece.newStart, piece.newEnd, retimed(slice.plan, pieceEdit(edit, piece))});
    }
    sortByStart(slices);
    result.timelinePlans = CowVector<TimedVerticalReframe>(std::move(slices));
    result.samples = samples(plan->samples, pieces, ReframeSample::Center{0.5, 0.5}, false,
                             std::nullopt, evaluator);
    return result;
}

} // namespace

CowOptional<VerticalReframe> plan(const CowOptional<VerticalReframe>& plan,
                                  const BaseTimelineEdit& edit) {
    return retimed(plan, edit);
}

} // namespace morvane::BaseTimelineRetiming
