#pragma once

#include "platform/CancellationToken.h"
#include "reframe/render/ObjectTracker.h"
#include "tracking/VideoBlurRegion.h"
#include "tracking/render/VideoBlurMaskAnalysisService.h"

#include <functional>
#include <memory>

namespace morvane {

// The two analyses that blur jobs run, handed to the blur editing when the model is built (tests
// script them): the object tracker, and the mask analysis of object and text regions. Both block
// and report progress from their own thread; the jobs call them on a worker with their token.
struct BlurAnalysisServices {
    using MaskAnalysis =
        std::function<VideoBlurRegion(const VideoBlurMaskAnalysisService::Request& request,
                                      const VideoBlurMaskAnalysisService::Progress& onProgress,
                                      const CancellationTokenPtr& token)>;

    std::shared_ptr<ObjectTracker> tracker;
    MaskAnalysis analyzeMask;

    // The system's object tracker and its GrabCut and Tesseract mask analysis.
    static BlurAnalysisServices system();
};

} // namespace morvane
