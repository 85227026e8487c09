/*
 * Stateless rectangle arithmetic on boxes given as origin and size; edges are derived by adding
 * the size to the origin.
 */
#include "reframe/SceneBoxes.h"

#include <algorithm>
#include <cmath>

namespace morvane::SceneBoxes {

double area(const SubjectBox& box) {
    return box.width * box.height;
}

double intersectionArea(const SubjectBox& a, const SubjectBox& b) {
    const double width = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    const double height = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    // Both extents are tested before multiplying: boxes apart on both axes give two negative
    // extents, whose product would be positive. Boxes that merely touch share 0 and so do not
    // intersect.
    return width > 0 && height > 0 ? width * height : 0;
}

bool intersects(const SubjectBox& a, const SubjectBox& b) {
    return intersectionArea(a, b) > 0;
}

SubjectBox united(const SubjectBox& a, const SubjectBox& b) {
    const double left = std::min(a.x, b.x);
    const double top = std::min(a.y, b.y);
    const double right = std::max(a.x + a.width, b.x + b.width);
    const double bottom = std::max(a.y + a.height, b.y + b.height);
    return {left, top, right - left, bottom - top};
}

double edgeDistance(const SubjectBox& a, const SubjectBox& b) {
    // Spans 0…0.5 and 0.1…0.7 differ by 0.1 on the left and 0.2 on the right, giving 0.2.
    return std::max({std::abs(a.x - b.x), std::abs(a.y - b.y),
                     std::abs(a.x + a.width - (b.x + b.width)),
                     std::abs(a.y + a.height - (b.y + b.height))});
}

double centerX(const SubjectBox& box) {
    return box.x + box.width / 2;
}

double centerY(const SubjectBox& box) {
    return box.y + box.height / 2;
}

} // namespace morvane::SceneBoxes
