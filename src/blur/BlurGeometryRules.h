#pragma once

#include "reframe/ReframeSample.h"
#include "reframe/SubjectBox.h"

namespace morvane::BlurGeometryRules {

// The longest time a blur region may reach: 365 days in seconds.
inline constexpr double timeLimit = 31'536'000;

// Finite and within 0…31,536,000 (−0 counts as 0).
bool isWithinTimeLimit(double time);

// A valid box whose right and bottom edges stay within 1.000001: stricter than the 0.001 slack
// of SubjectBox::isValid.
bool fitsCanvas(const SubjectBox& box);

// A box measured in an anchor canvas and mapped by a projection may lie outside 0…1: a finite,
// non-empty rectangle with |x|, |y|, width and height at most 4096.
bool isReprojectableBox(const SubjectBox& box);

// A reprojected point: both coordinates finite and within −4096…4096.
bool isReprojectablePoint(const ReframeSample::Center& point);

} // namespace morvane::BlurGeometryRules
