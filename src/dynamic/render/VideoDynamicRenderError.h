#pragma once

#include "platform/DescribedError.h"

namespace morvane::VideoDynamicRenderer {

// A stopwatch, countdown or counter could not be drawn: its values, style or the frame size are
// unusable, or its glyphs or block would be too large.
class RenderError : public DescribedError {
public:
    enum class Case { invalidGeometry, tooLarge };

    explicit RenderError(Case errorCase) : which(errorCase) {}

    Case errorCase() const { return which; }
    QString errorDescription() const override;

    bool operator==(const RenderError& other) const { return which == other.which; }

private:
    Case which;
};

} // namespace morvane::VideoDynamicRenderer
