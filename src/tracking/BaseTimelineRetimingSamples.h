#pragma once

#include "core/ReframeSample.h"
#include "platform/CowVector.h"
#include "timeline/BaseTimelineTimeMap.h"
#include "tracking/TrackingProjection.h"

#include <functional>
#include <optional>
#include <vector>

namespace morvane::BaseTimelineRetiming {

// The centre a track had before an edit at a time; `approachingFromLeft` asks for the value
// just before the instant.
using CenterEvaluator = std::function<ReframeSample::Center(double at, bool approachingFromLeft)>;

// A tracked sample list (in time order) carried through time maps, taken by new start. Each map
// contributes its window of the old track (its whole old interval when extrapolating, else only
// the part between the first and the last sample): a sample at the window's start, the samples
// strictly inside, a sample at its end, all moved by the map's offset. Window edges take their
// centre from the evaluator when there is one, else the seed before the first sample, else the
// track itself. Where one window ends on the instant the next begins, the two samples become one
// that jumps: it keeps the later centre and arrives through the earlier one (`incomingCenter`).
CowVector<ReframeSample>
samples(const CowVector<ReframeSample>& samples, std::vector<BaseTimelineTimeMap> maps,
        const std::optional<ReframeSample::Center>& seed, bool extrapolates,
        const std::optional<TrackingProjection>& projection, const CenterEvaluator& evaluator = {});

} // namespace morvane::BaseTimelineRetiming
