#pragma once

#include "core/ReframeSample.h"
#include "platform/CowVector.h"
#include "timeline/BaseTimeline.h"

#include <vector>

namespace morvane::bench {

// A main track of `count` spans of `length` seconds, each playing its own stretch of the source.
inline BaseTimeline cutTrack(int count, double length) {
    std::vector<BaseTimelineSpan> spans;
    for (int i = 0; i < count; ++i)
        spans.push_back({QUuid::createUuid(), i * length, (i + 1) * length});
    return {count * length, CowVector<BaseTimelineSpan>(std::move(spans))};
}

// A tracked path of `count` samples from start to end, every fiftieth one unsure.
inline CowVector<ReframeSample> path(double start, double end, int count) {
    std::vector<ReframeSample> samples;
    samples.reserve(count);
    for (int i = 0; i < count; ++i) {
        const double f = double(i) / (count - 1);
        samples.push_back(
            {start + f * (end - start), 0.3 + 0.4 * f, 0.5, i % 50 != 0, std::nullopt});
    }
    return samples;
}

} // namespace morvane::bench
