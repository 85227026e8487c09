#pragma once

#include "platform/DescribedError.h"

namespace morvane::TrackingReprojection {

// Why a stored track cannot be shown in a new canvas. The stored track itself stays as it was.
class ProjectionError : public DescribedError {
public:
    enum class Case {
        // The source or the montage clock changed: the track needs a new analysis.
        changedSource,
        // The panel that holds the object cannot be determined.
        ambiguous,
        // The stored projection or the geometry cannot be carried over.
        invalid,
    };

    explicit ProjectionError(Case errorCase) : which(errorCase) {}

    Case errorCase() const { return which; }
    QString errorDescription() const override;

    bool operator==(const ProjectionError& other) const { return which == other.which; }

private:
    Case which;
};

} // namespace morvane::TrackingReprojection
