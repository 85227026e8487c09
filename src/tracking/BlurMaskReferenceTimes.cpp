/*
 * Chooses the instants for mask references by merging the manual keys strictly inside the range
 * with evenly spaced times, sorted and without exact duplicates.
 */
#include "tracking/BlurMaskReferenceTimes.h"

#include "tracking/VideoBlurMaskAnalysisError.h"

#include <algorithm>
#include <cmath>

namespace morvane {

BlurMaskReferenceTimes BlurMaskReferenceTimes::make(double start, double end,
                                                    const std::vector<double>& keys) {
    BlurMaskReferenceTimes result;
    for (const double key : keys)
        if (start < key && key < end)
            result.times.push_back(key);
    const int keyCount = int(result.times.size());
    if (keyCount >= mostTimes)
        throw VideoBlurMaskAnalysisError(VideoBlurMaskAnalysisError::Case::tooManyManualKeys);
    const double length = end - start;
    // The cap is applied before the conversion, so a long range cannot overflow int.
    const int wanted = int(std::ceil(std::min(timesPerSecond * length, double(mostTimes))));
    // At least one time is taken, and keys use up part of the allowance.
    const int uniform = wanted < 1 ? 1 : std::min(mostTimes - keyCount, wanted);
    // The end is left out: four times over 0–8 are 0, 2, 4 and 6.
    for (int i = 0; i < uniform; ++i)
        result.times.push_back(start + double(i) * length / double(uniform));
    std::sort(result.times.begin(), result.times.end());
    result.times.erase(std::unique(result.times.begin(), result.times.end()), result.times.end());
    result.coarse = length / double(uniform) > longestTrustedStep;
    return result;
}

} // namespace morvane
