#pragma once

#include <string>

namespace morvane::NumberText {

// Number texts written into ffmpeg arguments, filter graphs, command files, JSON and list
// identities. All are independent of the process locale (the decimal separator is always a full
// stop); the first three behave like C's printf in the POSIX locale.

// "%.6f": the general form of numbers in arguments and filter options.
std::string fixed6(double value);

// "%.17g": exact reals in expressions and frame times, which must survive a round trip.
std::string general17(double value);

// "%.9f": the nanosecond-precision form of the media stages.
std::string fixed9(double value);

// The shortest text that reads back to the same double, as JSON numbers are written: integral
// values without ".0" (12.5, 0, -3, 1e+21, 1e-07); "nan", "inf" and "-inf" for the others.
std::string shortest(double value);

} // namespace morvane::NumberText
