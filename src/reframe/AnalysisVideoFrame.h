#pragma once

#include "platform/CancellationToken.h"
#include "platform/av/ImageGenerator.h"

namespace morvane {

// The one reading of an exact frame for analysis.
namespace AnalysisVideoFrame {

// The frame shown at `seconds` from a caller-configured generator (zero tolerance for exact
// frames), with its actual time. Where no frame is shown yet at that time (the video starts
// later, after an empty edit) the first frame after it stands in when it starts before `limit`;
// otherwise MorvaneError(frameUnavailable). Other failures of the generator are passed on.
av::ImageGenerator::Image image(av::ImageGenerator& generator, double seconds, double limit,
                                const CancellationTokenPtr& token = {});

} // namespace AnalysisVideoFrame

} // namespace morvane
