#pragma once

#include "platform/DescribedError.h"

namespace morvane {

// Why a retimed composition of a fragment with speed effects could not be built.
class VideoSpeedCompositionError : public DescribedError {
public:
    enum class Case { invalidClock, tooManySegments, unavailableTrack, invalidAudio };

    explicit VideoSpeedCompositionError(Case errorCase) : which(errorCase) {}

    Case errorCase() const { return which; }
    QString errorDescription() const override;

private:
    Case which;
};

} // namespace morvane
