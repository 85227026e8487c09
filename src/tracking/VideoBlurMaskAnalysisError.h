#pragma once

#include "platform/DescribedError.h"

namespace morvane {

// Why the masks of an object or text region cannot be computed or used.
class VideoBlurMaskAnalysisError : public DescribedError {
public:
    enum class Case {
        // An object region in which no frame gave a mask.
        objectNotFound,
        // A mask PNG, or all of them together, over the size limits.
        cacheLimit,
        // A range over 10 minutes.
        rangeTooLong,
        // So many manual keys inside the range that no uniform reference time is left.
        tooManyManualKeys,
        // A finished mask that does not cover its range.
        incompleteCoverage,
    };

    explicit VideoBlurMaskAnalysisError(Case errorCase) : which(errorCase) {}

    Case errorCase() const { return which; }
    QString errorDescription() const override;

    bool operator==(const VideoBlurMaskAnalysisError& other) const { return which == other.which; }

private:
    Case which;
};

} // namespace morvane
