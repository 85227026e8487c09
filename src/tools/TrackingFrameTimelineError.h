#pragma once

#include "platform/DescribedError.h"

namespace morvane {

// Why the exact frame times of an exported range could not be listed.
class TrackingFrameTimelineError : public DescribedError {
public:
    enum class Case {
        // No stream, no usable time base, or no frame inside the range.
        unavailable,
        // More than 1,000,000 frames inside the range.
        tooManyFrames,
    };

    explicit TrackingFrameTimelineError(Case errorCase) : which(errorCase) {}

    Case errorCase() const { return which; }
    QString errorDescription() const override;

private:
    Case which;
};

} // namespace morvane
