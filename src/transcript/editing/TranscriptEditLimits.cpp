/*
 * Decides whether a transcript cut would split the project's fragments and effect records too
 * finely. fits() first counts the pieces the edit's time maps make of each interval, which needs
 * no re-timed copies, and only then re-times the project-wide records and the fragments and
 * validates the results. The feature table supplies the per-feature limits and checks, while the
 * totals are held to the constants here.
 */
#include "transcript/editing/TranscriptEditLimits.h"

#include "document/BaseTimelineRetimingClip.h"
#include "document/FeatureTable.h"

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

constexpr std::size_t maximumFragments = 10000;
constexpr std::int64_t maximumTotalPieces = 10000;
// Two maps that continue each other within this are one piece.
constexpr double continuity = 0.000000001;

// Into how many separate pieces the edit cuts an interval of the timeline before it.
std::int64_t pieces(const BaseTimelineEdit& edit, double start, double end) {
    std::int64_t count = 0;
    const BaseTimelineTimeMap* previous = nullptr;
    // Each map is compared with its neighbour, so a run of continuous maps counts once. Maps 0–2
    // to 0–2 and 3–5 to 2–4 leave old time 2–3 out and count as two pieces; an interval that meets
    // no map counts as zero.
    const std::vector<BaseTimelineTimeMap> maps = edit.intersections(start, end);
    for (const BaseTimelineTimeMap& map : maps) {
        const bool continues = previous &&
                               std::abs(previous->oldEnd - map.oldStart) <= continuity &&
                               std::abs(previous->newEnd - map.newStart) <= continuity &&
                               std::abs(previous->offset() - map.offset()) <= continuity;
        if (!continues)
            ++count;
        previous = &map;
    }
    return count;
}

// No record list of the fragment is cut into more pieces than its feature allows.
bool cheaplyFits(const BaseTimelineEdit& edit, const ClipSegment& fragment) {
    const auto count = [&](double start, double end) { return pieces(edit, start, end); };
    return std::all_of(
        FeatureTable::all().begin(), FeatureTable::all().end(),
        [&](const FeatureTableEntry* entry) { return entry->fitsPieces(fragment, count); });
}

bool isValid(const ClipSegment& fragment) {
    // An entry whose checkedAfterCut() is false passes here without its records being validated.
    return std::all_of(FeatureTable::all().begin(), FeatureTable::all().end(),
                       [&](const FeatureTableEntry* entry) {
                           return !entry->checkedAfterCut() || entry->valid(fragment);
                       });
}

} // namespace

bool TranscriptEditLimits::fits(const BaseTimelineEdit& edit, const EditState& baseline) {
    const EditCoreSlice& core = baseline.core;
    ClipSegment whole;
    // The cast assigns only the effect records, so the project-wide ones go through the same
    // checks as a fragment that spans the whole old timeline.
    static_cast<EffectRecords&>(whole) = core.effects;
    whole.primaryAudioDucking = std::nullopt;
    whole.name = QStringLiteral("Монтаж");
    whole.start = 0;
    whole.end = edit.before.duration();

    if (!cheaplyFits(edit, whole))
        return false;
    for (const ClipSegment& fragment : core.segments)
        if (!cheaplyFits(edit, fragment))
            return false;
    std::int64_t total = 0;
    for (const ClipSegment& fragment : core.segments) {
        // Exactly 10,000 pieces pass; one more refuses the cut before anything is re-timed.
        total += pieces(edit, fragment.start, fragment.end);
        if (total > maximumTotalPieces)
            return false;
    }

    // No re-timed selection is not a refusal; only one that exists is validated.
    if (const std::optional<ClipSegment> retimed = BaseTimelineRetiming::selection(whole, edit);
        retimed && !isValid(*retimed))
        return false;
    std::size_t count = 0;
    for (const ClipSegment& fragment : core.segments) {
        for (const ClipSegment& piece : BaseTimelineRetiming::clip(fragment, edit)) {
            // The pieces really made are counted again, ahead of their validation, so the loop
            // ends at the limit.
            if (++count > maximumFragments || !isValid(piece))
                return false;
        }
    }
    return true;
}

} // namespace morvane
