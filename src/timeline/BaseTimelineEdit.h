#pragma once

#include "timeline/BaseTimeline.h"
#include "timeline/BaseTimelineTimeMap.h"
#include "timeline/BaseTimelineTimeMapIndex.h"

#include <memory>
#include <vector>

namespace morvane {

// The result of one edit of the main track: the timeline before and after, and where each
// piece of kept material now plays. Material in no map is gone. Maps may overlap on the old
// axis (repeated material) but never on the new one.
//
// The maps are fixed at construction and indexed then, and the new duration is summed once
// (again only after `after` has been changed), so that moving M times through an edit of N
// maps costs O((N + M) log N). Copies share the index.
struct BaseTimelineEdit {
    // IN, OUT and the playhead after an edit.
    struct Selection {
        double start = 0;
        double end = 0;
        double playhead = 0;
        bool operator==(const Selection&) const = default;
    };

    BaseTimelineEdit(BaseTimeline before, BaseTimeline after,
                     std::vector<BaseTimelineTimeMap> mappings);

    BaseTimeline before;
    BaseTimeline after;
    // In the new display order of the pieces.
    const std::vector<BaseTimelineTimeMap>& mappings() const { return lookup->maps.maps(); }

    bool changed() const;

    // All new times of an old display time, ascending. With preferPrevious a time at a cut
    // between two kept pieces goes to the end of the earlier piece, else to the start of the
    // later one.
    std::vector<double> mappedTimes(double time, bool preferPrevious) const;
    // One new time, always inside the new timeline: removed material collapses onto the
    // nearest kept boundary.
    double mappedTime(double time, bool preferPrevious) const;
    // The maps clipped to an old display range, ascending by new start; rounding residue is
    // dropped.
    std::vector<BaseTimelineTimeMap> intersections(double start, double end) const;
    // An interval no wider than 8 units in the last place of its largest bound (at least 1).
    static bool isRoundingResidue(double start, double end);
    Selection clampedSelection(double start, double end, double playhead,
                               double minimumDuration) const;

    bool operator==(const BaseTimelineEdit& other) const;

private:
    struct Lookup {
        BaseTimelineTimeMapIndex maps;
        // The spans `duration` was summed over. Holding them keeps their storage shared, so
        // while `after.spans` still shares it they are unchanged.
        CowVector<BaseTimelineSpan> spans;
        double duration = 0;
    };

    double newDuration() const;

    std::shared_ptr<const Lookup> lookup;
};

} // namespace morvane
