/*
 * Adapts a VideoBlurTrackingService to the ObjectTracker interface: track passes its arguments on
 * unchanged and returns the service's region as it is.
 */
#pragma once

#include "reframe/render/ObjectTracker.h"
#include "tracking/render/VideoBlurTrackingService.h"

namespace morvane {

// The reframe analysis's tracker: the object tracker's forward run.
class BlurObjectTracker : public ObjectTracker {
public:
    BlurObjectTracker() = default;
    explicit BlurObjectTracker(VideoBlurTrackingService service) : service(std::move(service)) {}

    VideoBlurRegion track(const Request& request, const Progress& progress,
                          const CancellationTokenPtr& token) override {
        return service.track(request, progress, token);
    }

private:
    // Held by value, so it lives exactly as long as the tracker.
    VideoBlurTrackingService service;
};

} // namespace morvane
