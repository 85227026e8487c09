#pragma once

#include <QString>

namespace morvane {

// One stretch of time in seconds: a sounding stretch of a recording (in recording time) or a
// stretch of the video that no recording covers (in video time).
struct AudioReplacementRange {
    double start = 0;
    double end = 0;

    bool operator==(const AudioReplacementRange&) const = default;

    // end − start, or 0 when that is negative or not a number.
    double duration() const;
    // "start:end" in the shortest texts that read back, in that order even when end < start.
    QString id() const;
};

} // namespace morvane
