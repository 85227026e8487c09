/*
 * Assembles the analyses used outside tests. The mask callable owns its service by value, so
 * nothing else has to keep it alive; both frame readers stay at their defaults.
 */
#include "blur/editing/BlurAnalysisServices.h"

#include "tracking/render/BlurObjectTracker.h"

namespace morvane {

BlurAnalysisServices BlurAnalysisServices::system() {
    return {std::make_shared<BlurObjectTracker>(),
            [masks = VideoBlurMaskAnalysisService()](
                const VideoBlurMaskAnalysisService::Request& request,
                const VideoBlurMaskAnalysisService::Progress& onProgress,
                const CancellationTokenPtr& token) {
                return masks.analyze(request, onProgress, token);
            }};
}

} // namespace morvane
