#pragma once

#include "platform/DescribedError.h"

namespace morvane {

// A written export that does not hold what was promised: ffmpeg ended without an error, but the
// file is shorter or longer than the fragment, a stream copy could not be made to start on its
// key frame, or the file begins with another picture than the one shown at the fragment's start.
// The file is not published.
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
        // The file's first frame is not the source's frame it should begin with (`keyframe`:
        // where that frame is shown on the source's timeline).
        startsElsewhere,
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
