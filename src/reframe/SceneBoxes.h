#pragma once

#include "core/SubjectBox.h"

namespace morvane::SceneBoxes {

// Plain rectangle arithmetic on normalised boxes, shared by the scene analysis and the baked
// camera detection.
double area(const SubjectBox& box);
// The area the two boxes share; 0 when they do not intersect.
double intersectionArea(const SubjectBox& a, const SubjectBox& b);
bool intersects(const SubjectBox& a, const SubjectBox& b);
// The smallest box holding both.
SubjectBox united(const SubjectBox& a, const SubjectBox& b);
// The largest of the distances of the left, top, right and bottom edges.
double edgeDistance(const SubjectBox& a, const SubjectBox& b);
double centerX(const SubjectBox& box);
double centerY(const SubjectBox& box);
// The full frame (0, 0, 1, 1).
constexpr SubjectBox wholeFrame{0, 0, 1, 1};

} // namespace morvane::SceneBoxes
