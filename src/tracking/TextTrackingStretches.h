#pragma once

#include "core/ReframeSample.h"

#include <cstddef>
#include <span>
#include <vector>

namespace morvane {

// Where the continuous stretch around each sample of a track begins and ends: the samples that
// display smoothing may fit through (TextTrackingMotion::joins links each to the next). Worked
// out once for a list whose samples are then smoothed many times, as an export smooths two at
// every frame stamp, in place of the walks each smoothing takes on its own.
class TextTrackingStretches {
public:
    explicit TextTrackingStretches(std::span<const ReframeSample> samples);

    std::size_t size() const { return count; }
    // The first and the last sample of the stretch that holds sample `index`.
    std::size_t first(std::size_t index) const;
    std::size_t last(std::size_t index) const;

private:
    std::size_t count;
    // The samples that do not join the one before them, ascending: each starts a stretch.
    std::vector<std::size_t> breaks;
};

} // namespace morvane
