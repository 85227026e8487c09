#pragma once

#include "platform/DescribedError.h"

namespace morvane {

// A preview of the edited timeline's sound that could not be built whole.
class VideoAudioPreviewError : public DescribedError {
public:
    enum class Case {
        // The prepared composition is not as long as the timeline.
        incompleteTimeline,
    };

    explicit VideoAudioPreviewError(Case errorCase) : which(errorCase) {}

    Case errorCase() const { return which; }
    QString errorDescription() const override;

private:
    Case which;
};

} // namespace morvane
