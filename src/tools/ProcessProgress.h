#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

#include <optional>
#include <vector>

namespace morvane {

// Reads the progress of a running program from its output, a chunk at a time as the chunks
// arrive. Lines are cut at line feeds on the bytes, so a line (or a UTF-8 character) split
// between two reads is seen once, whole, when its line feed arrives.
//
// Two forms are understood: ffmpeg's "-progress" lines "out_time_us=<microseconds>", measured
// against the expected duration, and, for text progress, "progress = <n>%" anywhere in a line
// (the speech worker's form on standard error). Fractions stay within 0…0.99: completion is the
// caller's to report. ffmpeg's closing line "progress=end", which it writes once its outputs are
// complete, is noted as the end.
class ProcessProgress {
public:
    // `duration` must be greater than 0.
    ProcessProgress(double duration, bool textProgress);

    // The fractions of the lines that `bytes` completes, in order.
    std::vector<double> feed(QByteArrayView bytes);

    // Whether a complete line "progress=end" has been fed.
    bool ended() const { return reachedEnd; }

    // The fraction that one complete line (without its line feed) reports, if any.
    static std::optional<double> lineFraction(QStringView line, double duration, bool textProgress);

private:
    double duration;
    bool textProgress;
    QByteArray unfinishedLine;
    bool reachedEnd = false;
};

} // namespace morvane
