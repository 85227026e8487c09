#pragma once

#include "platform/DescribedError.h"

namespace morvane {

// A text's picture could not be made: its geometry, style or the frame size is unusable, or the
// picture would be too large.
class TextRenderError : public DescribedError {
public:
    enum class Case { invalidGeometry, tooLarge };

    explicit TextRenderError(Case errorCase) : which(errorCase) {}

    Case errorCase() const { return which; }
    QString errorDescription() const override;

    bool operator==(const TextRenderError& other) const { return which == other.which; }

private:
    Case which;
};

} // namespace morvane
