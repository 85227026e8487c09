#pragma once

#include "platform/CancellationToken.h"
#include "platform/CowOptional.h"
#include "platform/CowVector.h"
#include "tracking/VideoAutoZoom.h"
#include "tracking/VideoBlurRegion.h"
#include "tracking/VideoForegroundBaseLayout.h"

#include <QImage>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace morvane {

struct VerticalReframe;

// The system's one follower of a box from frame to frame, as the reframe analysis calls it. The
// call blocks (run it on a worker), reports its progress as a fraction 0…1 from its own thread
// and throws CancelledError when the token fires.
class ObjectTracker {
public:
    // One frame the tracker has just stepped through: its canvas, the file's frame it was made
    // of, and the track so far, `kept` (the region's samples before `from`, the same on every
    // call) followed by `followed` (this run's, one per frame stepped through so far). Samples
    // handed on once are never changed afterwards; only the result adds one at the end.
    struct SteppedFrame {
        const QImage& canvas;
        std::size_t fileFrame = 0;
        std::span<const ReframeSample> kept;
        std::span<const ReframeSample> followed;
    };
    using FrameObserver = std::function<void(const SteppedFrame& frame)>;

    struct Request {
        QString url;
        // The region to follow: its range and its box at `from`.
        VideoBlurRegion region;
        double from = 0;
        // The canvas the frames are measured on.
        CowOptional<VerticalReframe> plan;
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
        // Called on the tracker's thread after each step of a forward run, when set.
        FrameObserver onFrame;
    };

    using Progress = std::function<void(double)>;

    virtual ~ObjectTracker() = default;

    // The region with its tracked samples.
    virtual VideoBlurRegion track(const Request& request, const Progress& progress,
                                  const CancellationTokenPtr& token) = 0;
};

} // namespace morvane
