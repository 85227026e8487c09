#pragma once

#include "platform/DescribedError.h"

namespace morvane {

// A tracked zoom's path no longer fits the canvas it is exported on.
class VideoAutoZoomTrackingError : public DescribedError {
public:
    enum class Case { stalePath };

    explicit VideoAutoZoomTrackingError(Case errorCase = Case::stalePath) : which(errorCase) {}

    Case errorCase() const { return which; }
    QString errorDescription() const override;

    bool operator==(const VideoAutoZoomTrackingError& other) const { return which == other.which; }

private:
    Case which;
};

} // namespace morvane
