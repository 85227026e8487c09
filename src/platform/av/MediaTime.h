#pragma once

#include <cstdint>

namespace morvane::av {

// Times inside the engine are whole ticks of 1/70 560 000 s: audio sample rates, NTSC frame
// durations and 600-based times all land on whole ticks. Seconds appear only at the API.
namespace MediaTime {

inline constexpr std::int64_t ticksPerSecond = 70'560'000;

std::int64_t ticks(double seconds);
double seconds(std::int64_t ticks);

// The whole number of units of 1/rate s that a tick count covers, rounded down.
std::int64_t ticksToUnits(std::int64_t ticks, std::int64_t rate);
std::int64_t unitsToTicks(std::int64_t units, std::int64_t rate);

} // namespace MediaTime
} // namespace morvane::av
