#pragma once

#include "platform/CancellationToken.h"
#include "platform/av/VideoMediaSourceFrame.h"
#include "reframe/render/ObjectTracker.h"
#include "reframe/render/VideoTrackingCanvas.h"
#include "tracking/VideoBlurRegion.h"
#include "tracking/render/VideoBlurMaskAnalysisService.h"

#include <QCoroTask>
#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace morvane {

// The two analyses that blur jobs run, handed to the blur editing when the model is built (tests
// script them): the object tracker, and the mask analysis of object and text regions. Both block
// and report progress from their own thread; the jobs call them on a worker with their token.
// Beside them the two frame readers of the one-frame editors, the system's unless a test watches
// them.
struct BlurAnalysisServices {
    using MaskAnalysis =
        std::function<VideoBlurRegion(const VideoBlurMaskAnalysisService::Request& request,
                                      const VideoBlurMaskAnalysisService::Progress& onProgress,
                                      const CancellationTokenPtr& token)>;

    // One frame of the analysis canvas through a plan (blocks; the job calls it on a worker).
    using CanvasFrame =
        std::function<QImage(const QString& url, double time, std::optional<double> before,
                             const TrackingCanvasState& canvas, const CancellationTokenPtr& token)>;
    // One decoded frame of a file, at a time of that file (decodes on a worker itself).
    using SourceFrame = std::function<QCoro::Task<QImage>(QString path, double time, double before,
                                                          CancellationTokenPtr)>;

    std::shared_ptr<ObjectTracker> tracker;
    MaskAnalysis analyzeMask;
    CanvasFrame canvasFrame = &VideoTrackingCanvas::frame;
    SourceFrame sourceFrame = &av::VideoMediaSourceFrame::image;

    // The system's object tracker and its GrabCut and Tesseract mask analysis.
    static BlurAnalysisServices system();
};

} // namespace morvane
