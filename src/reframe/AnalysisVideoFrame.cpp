#include "reframe/AnalysisVideoFrame.h"

#include "core/MorvaneError.h"

#include <cmath>

namespace morvane::AnalysisVideoFrame {

av::ImageGenerator::Image image(av::ImageGenerator& generator, double seconds, double limit,
                                const CancellationTokenPtr& token) {
    checkCancellation(token);
    av::ImageGenerator::Image frame = generator.image(seconds, std::nullopt, token);
    checkCancellation(token);
    // A frame that starts after the time was not shown then: it may only stand in before the
    // limit.
    if (frame.actualTime > seconds &&
        !(std::isfinite(frame.actualTime) && frame.actualTime < limit))
        throw MorvaneError(MorvaneError::Case::frameUnavailable);
    return frame;
}

} // namespace morvane::AnalysisVideoFrame
