#pragma once

#include "core/SubjectBox.h"
#include "platform/CancellationToken.h"
#include "reframe/SceneFrame.h"

#include <optional>
#include <vector>

namespace morvane {

// Reads and describes the frames of one video for the smart scene analysis. The analysis asks
// for its sample times in increasing order (an observer may read and describe them ahead) and
// for single frames between two samples while it refines a cut. Frame times are limited to the
// analysed range. Every call may throw the errors of reading or describing a frame, and
// CancelledError.
class SceneObserver {
public:
    virtual ~SceneObserver() = default;

    // Seconds; not finite when unknown.
    virtual double duration() const = 0;
    // Frames per second as the file states it; 0 when unknown.
    virtual double nominalFrameRate() const = 0;

    // Describes the first sample time and prepares the others. The appearance of
    // `referenceRegion` on that frame (chosen there with the rule of the first frame: the
    // largest person inside it, else the region itself) becomes the reference that every
    // later frame's people are measured against; without a region there is none.
    virtual SceneFrame begin(const std::vector<double>& sampleTimes,
                             const std::optional<SubjectBox>& referenceRegion,
                             const CancellationTokenPtr& token) = 0;
    // The frame of the next sample time.
    virtual SceneFrame next(const CancellationTokenPtr& token) = 0;
    // The frame shown at a time between two samples.
    virtual SceneFrame at(double time, const CancellationTokenPtr& token) = 0;
};

} // namespace morvane
