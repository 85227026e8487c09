#pragma once

#include "document/ClipSegment.h"
#include "platform/CowOptional.h"
#include "timeline/BaseTimeline.h"
#include "timeline/BaseTimelineSource.h"
#include "tools/ConcatList.h"

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace morvane {

struct VerticalReframe;

// One stretch of an export over an edited main track that plays from one span and during which
// one vertical plan and one subtitle track apply. Each piece is rendered on its own and the
// rendered pieces are joined in list order.
struct BaseTimelineExportPiece {
    static constexpr std::size_t maximumCount = 16384;

    // A copy of the fragment; its plan and subtitles are those that apply within the piece,
    // every other field (effect lists whole, on the display axis) is the fragment's own.
    ClipSegment clip;
    // The fragment's own plan, never resolved: the piece's canvas and its zoom plan.
    CowOptional<VerticalReframe> effectPlan;
    // The fragment's position in the export's list.
    std::size_t clipIndex = 0;
    // The range on the display axis; start < end.
    double start = 0;
    double end = 0;
    // Where the piece begins in the medium it plays; absent for black filler.
    std::optional<double> sourceStart;
    // The inserted medium it plays; absent for the source video and for black.
    std::optional<BaseTimelineSource> source;

    bool isBlack() const { return !sourceStart; }
    double duration() const { return end - start; }

    bool operator==(const BaseTimelineExportPiece&) const = default;

    // The pieces of the fragments (already checked: finite, 0 ≤ start < end) over the timeline:
    // per fragment its slices in display order, then black where it runs past the main track,
    // each split at the boundaries of the fragment's timed plans and subtitle tracks. Throws
    // MorvaneError invalidRange for no piece or more than maximumCount.
    static std::vector<BaseTimelineExportPiece> plan(const BaseTimeline& timeline,
                                                     std::span<const ClipSegment> clips);

    // The sum of the pieces' lengths, added in list order.
    static double totalDuration(std::span<const BaseTimelineExportPiece> pieces);

    // The concat entries of one fragment's rendered pieces: for every piece of `clipIndex`, in
    // list order, "part-<position in the list>.mkv" lasting end − start ("%.6f").
    static std::vector<ConcatList::Entry> clipList(std::span<const BaseTimelineExportPiece> pieces,
                                                   std::size_t clipIndex);
};

} // namespace morvane
