/*
 * Validates, remaps and measures a user's polygon and brush marks, and converts them to and from
 * JSON. The geometry works on points normalised to a box: mapped goes through the shared frame to
 * reach another box, and bounds reduces the keeping operations to one rectangle. Neither calls
 * isValid, and neither does decoding, so callers check a selection that comes from outside.
 */
#include "tracking/VideoObjectSelection.h"

#include "platform/JsonReader.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace morvane {

namespace {

bool isUnit(double value) {
    return std::isfinite(value) && value >= 0 && value <= 1;
}

bool isBrushRadius(double value) {
    return std::isfinite(value) && value > 0 && value <= 2;
}

double clampUnit(double value) {
    return std::min(std::max(value, 0.0), 1.0);
}

} // namespace

bool VideoObjectSelection::Operation::isValid() const {
    // Rejecting an oversized list first bounds the loop over its points.
    if (points.empty() || points.size() > maximumPointsPerOperation)
        return false;
    for (const Point& point : points)
        if (!isUnit(point.x) || !isUnit(point.y))
            return false;
    switch (kind) {
    case Kind::object:
        return points.size() >= 3;
    case Kind::brush:
        return isBrushRadius(radiusX) && isBrushRadius(radiusY);
    }
    // Reached when kind holds a value outside the two enumerators.
    return false;
}

bool VideoObjectSelection::isValid() const {
    if (operations.empty() || operations.size() > maximumOperationCount)
        return false;
    std::size_t pointCount = 0;
    for (const Operation& operation : operations)
        pointCount += operation.points.size();
    // The per-operation limits alone would admit 64 × 512 = 32,768 points. Sixteen full operations
    // make exactly 8,192 and pass; one more point fails.
    if (pointCount > maximumPointCount)
        return false;
    if (!std::all_of(operations.begin(), operations.end(),
                     [](const Operation& operation) { return operation.isValid(); }))
        return false;
    // Removals alone would leave nothing selected.
    return std::any_of(operations.begin(), operations.end(),
                       [](const Operation& operation) { return operation.keep; });
}

VideoObjectSelection VideoObjectSelection::rectangle() {
    // The corners run around the outline, so the polygon does not cross itself. The zero radii are
    // fine because isValid tests radii for brushes only.
    return {{Operation{Kind::object, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 0, 0, true}}};
}

VideoObjectSelection VideoObjectSelection::mapped(const SubjectBox& from,
                                                  const SubjectBox& to) const {
    VideoObjectSelection result = *this;
    for (Operation& operation : result.operations) {
        for (Point& point : operation.points) {
            // The point goes from the old box to the frame and from there into the new box. With
            // from at x 0.2 and to at x 0.4, both 0.4 wide, 0.75 becomes (0.2 + 0.3 - 0.4) / 0.4 =
            // 0.25, while 0.25 becomes -0.25 and is pressed to 0.
            point = {clampUnit((from.x + from.width * point.x - to.x) / to.width),
                     clampUnit((from.y + from.height * point.y - to.y) / to.height)};
        }
        // Radii scale with the box sizes but ignore the offsets; a polygon's zero stays zero. The
        // cap is the largest radius isValid accepts.
        operation.radiusX = std::min(from.width * operation.radiusX / to.width, 2.0);
        operation.radiusY = std::min(from.height * operation.radiusY / to.height, 2.0);
    }
    return result;
}

std::optional<SubjectBox> VideoObjectSelection::bounds() const {
    constexpr double infinity = std::numeric_limits<double>::infinity();
    double minX = infinity, minY = infinity, maxX = -infinity, maxY = -infinity;
    bool collected = false;
    bool finite = true;
    const auto include = [&](double x, double y) {
        collected = true;
        // NaN would slip through std::min and std::max unnoticed.
        if (!std::isfinite(x) || !std::isfinite(y)) {
            // One bad coordinate voids the whole result instead of being skipped, since a box
            // around the remaining points would look plausible but be too small.
            finite = false;
            return;
        }
        minX = std::min(minX, x);
        minY = std::min(minY, y);
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
    };
    for (const Operation& operation : operations) {
        // Removing operations are passed over, so the box may be larger than the area left after
        // them.
        if (!operation.keep)
            continue;
        for (const Point& point : operation.points) {
            if (operation.kind == Kind::object) {
                include(point.x, point.y);
            } else {
                // A stroke reaches one radius beyond its points, so two opposite corners are
                // enough for each point. A point at x 0.1 with radius 0.2 spans -0.1…0.3, which
                // the clipping below cuts to 0…0.3.
                include(point.x - operation.radiusX, point.y - operation.radiusY);
                include(point.x + operation.radiusX, point.y + operation.radiusY);
            }
        }
    }
    if (!collected || !finite)
        return std::nullopt;
    const double left = std::max(minX, 0.0);
    const double top = std::max(minY, 0.0);
    const double right = std::min(maxX, 1.0);
    const double bottom = std::min(maxY, 1.0);
    const double width = right - left;
    const double height = bottom - top;
    // Clipping can leave a negative size: a stroke at x 1.5 with radius 0.1 has left 1.4 and right
    // 1.
    if (!(width > 0) || !(height > 0) || width < 0.005 || height < 0.005)
        return std::nullopt;
    return SubjectBox{left, top, width, height};
}

void to_json(Json& j, const VideoObjectSelection::Point& point) {
    j = Json::array({point.x, point.y});
}

void from_json(const Json& j, VideoObjectSelection::Point& point) {
    if (!j.is_array() || j.size() != 2)
        throw JsonError({}, "expected a point [x, y]");
    try {
        point.x = decode<double>(j[0]);
    } catch (const JsonError& e) {
        // The element index passed on tells a bad x from a bad y in the rethrown error.
        throw e.insideElement(0);
    }
    try {
        point.y = decode<double>(j[1]);
    } catch (const JsonError& e) {
        throw e.insideElement(1);
    }
}

void to_json(Json& j, const VideoObjectSelection::Operation& operation) {
    j = Json{{"kind", operation.kind},
             {"points", operation.points},
             {"radiusX", operation.radiusX},
             {"radiusY", operation.radiusY},
             {"keep", operation.keep}};
}

void from_json(const Json& j, VideoObjectSelection::Operation& operation) {
    const ObjectReader r(j);
    operation.kind = r.required<VideoObjectSelection::Kind>("kind");
    operation.points = r.required<std::vector<VideoObjectSelection::Point>>("points");
    operation.radiusX = r.required<double>("radiusX");
    operation.radiusY = r.required<double>("radiusY");
    operation.keep = r.required<bool>("keep");
}

void to_json(Json& j, const VideoObjectSelection& selection) {
    j = Json{{"operations", selection.operations}};
}

void from_json(const Json& j, VideoObjectSelection& selection) {
    const ObjectReader r(j);
    selection.operations = r.required<std::vector<VideoObjectSelection::Operation>>("operations");
}

} // namespace morvane
