#pragma once

#include <string>

namespace morvane::NumberText {

// Number texts written into ffmpeg arguments, filter graphs and command files. All three are
// independent of the process locale (the decimal separator is always a full stop) and behave
// like C's printf in the POSIX locale.

// "%.6f": the general form of numbers in arguments and filter options.
std::string fixed6(double value);

// "%.17g": exact reals in expressions and frame times, which must survive a round trip.
std::string general17(double value);

// "%.9f": the nanosecond-precision form of the media stages.
std::string fixed9(double value);

} // namespace morvane::NumberText
