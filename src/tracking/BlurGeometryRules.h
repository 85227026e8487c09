#pragma once

#include "core/ReframeSample.h"
#include "core/SubjectBox.h"

namespace morvane::BlurGeometryRules {

// The longest time a blur region may reach: 365 days in seconds.
inline constexpr double timeLimit = 31'536'000;

// Finite and within 0…31,536,000 (−0 counts as 0).
bool isWithinTimeLimit(double time);

// A valid box whose right and bottom edges stay within 1.000001: stricter than the 0.001 slack
// of SubjectBox::isValid.
bool fitsCanvas(const SubjectBox& box);

} // namespace morvane::BlurGeometryRules
