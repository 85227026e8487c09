#pragma once

#include "platform/DescribedError.h"

namespace morvane {

// A written export that does not hold what was promised: ffmpeg ended without an error, but the
// file is shorter or longer than the fragment, or a stream copy could not be made to start on
// its key frame. The file is not published.
class WrittenLengthError : public DescribedError {
public:
    enum class Case {
        // The file ends early: the source has less than its header says (a cut-off download)
        // or could not be read to the end.
        shorter,
        // The file lasts longer than the fragment.
        longer,
        // No stream copy started on the key frame the fragment starts on.
        keyframeMissed,
    };

    // Lengths in seconds; `keyframe` is the start on the source's timeline.
    WrittenLengthError(Case errorCase, double expected, double written, double keyframe = 0);

    Case errorCase() const { return which; }
    double expectedLength() const { return expected; }
    double writtenLength() const { return written; }
    QString errorDescription() const override;

private:
    Case which;
    double expected;
    double written;
    double keyframe;
};

} // namespace morvane
