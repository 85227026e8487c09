#pragma once

#include "platform/CancellationToken.h"
#include "platform/CowVector.h"
#include "reframe/VerticalReframe.h"
#include "tracking/VideoAutoZoom.h"
#include "tracking/VideoBlurRegion.h"
#include "tracking/VideoForegroundBaseLayout.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace morvane {

// The system's one follower of a box from frame to frame, as the reframe analysis calls it. The
// call blocks (run it on a worker), reports its progress as a fraction 0…1 from its own thread
// and throws CancelledError when the token fires.
class ObjectTracker {
public:
    struct Request {
        QString url;
        // The region to follow: its range and its box at `from`.
        VideoBlurRegion region;
        double from = 0;
        // The canvas the frames are measured on.
        std::optional<VerticalReframe> plan;
        CowVector<VideoAutoZoom> autoZooms;
        std::optional<CowVector<VideoForegroundBaseLayout>> baseLayouts;
        std::int64_t sourceWidth = 0;
        std::int64_t sourceHeight = 0;
        int analysisFrameRate = 30;
        // The longer side of the analysed frames.
        int maximumDimension = 960;
        bool cameraFraming = true;
        bool preservesSourceTiming = false;
        double sourceDelta = 0;
    };

    using Progress = std::function<void(double)>;

    virtual ~ObjectTracker() = default;

    // The region with its tracked samples.
    virtual VideoBlurRegion track(const Request& request, const Progress& progress,
                                  const CancellationTokenPtr& token) = 0;
};

} // namespace morvane
