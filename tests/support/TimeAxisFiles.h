#pragma once

#include <QString>

#include <functional>
#include <ostream>
#include <vector>

namespace morvane::test {

// Files whose timestamps do not start at 0, whose streams end apart, which break off, and real
// recordings (skipped where opencv-doc is missing): the files every time-axis test runs on.
struct TimeAxisFile {
    const char* name;
    std::function<QString()> path;
    // A download cut short: it lasts as far as its shorter stream reaches.
    bool cut = false;
    // A precise cut's length check cannot pass: the source shows one frame for 0.4 s before OUT
    // and ffmpeg ends the file at that frame's own 1/15 s (a limit of the length check, not of
    // where the cut starts).
    bool lengthCheckFails = false;
};

const std::vector<TimeAxisFile>& timeAxisFiles();

// The file's name in a test's name.
void PrintTo(const TimeAxisFile& file, std::ostream* out);

} // namespace morvane::test
