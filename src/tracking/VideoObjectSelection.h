#pragma once

#include "core/SubjectBox.h"
#include "platform/Json.h"

#include <optional>
#include <vector>

namespace morvane {

// What the user marked as the object inside a box: polygon and brush operations in drawing
// order. Points are normalised to the box the selection was drawn in: (0, 0) is its top-left
// corner, (1, 1) its bottom-right corner.
struct VideoObjectSelection {
    enum class Kind { object, brush };

    struct Point {
        double x = 0;
        double y = 0;

        bool operator==(const Point&) const = default;
    };

    struct Operation {
        // object: a closed polygon around an object; brush: a stroke through the points.
        Kind kind = Kind::object;
        std::vector<Point> points;
        // Brush radii as fractions of the box width and height; polygons do not use them.
        double radiusX = 0;
        double radiusY = 0;
        // True adds the operation's area to the selection, false removes it.
        bool keep = true;

        bool operator==(const Operation&) const = default;

        // 1…512 points inside the unit square; a polygon needs at least 3 of them, a brush
        // radii in (0, 2].
        bool isValid() const;
    };

    static constexpr std::size_t maximumOperationCount = 64;
    static constexpr std::size_t maximumPointsPerOperation = 512;
    static constexpr std::size_t maximumPointCount = 8192;

    std::vector<Operation> operations;

    bool operator==(const VideoObjectSelection&) const = default;

    // 1…64 valid operations with at most 8,192 points in all, at least one of them keeping.
    bool isValid() const;

    // The whole box: one keeping polygon through its four corners.
    static VideoObjectSelection rectangle();

    // The same selection re-expressed in box `to` after being drawn in box `from` (both
    // normalised to one frame). Points outside the new box are pressed onto its edge and the
    // radii are capped at 2. `to` must have a positive size.
    VideoObjectSelection mapped(const SubjectBox& from, const SubjectBox& to) const;

    // The box around everything the selection keeps, in the selection's own box, without
    // margin; none when it is empty or thinner than 0.005 on either axis.
    std::optional<SubjectBox> bounds() const;
};

template <> struct EnumNames<VideoObjectSelection::Kind> {
    static constexpr std::array values{std::pair{VideoObjectSelection::Kind::object, "object"},
                                       std::pair{VideoObjectSelection::Kind::brush, "brush"}};
};

// A point is the array [x, y].
void to_json(Json& j, const VideoObjectSelection::Point& point);
void from_json(const Json& j, VideoObjectSelection::Point& point);
// All five keys are required.
void to_json(Json& j, const VideoObjectSelection::Operation& operation);
void from_json(const Json& j, VideoObjectSelection::Operation& operation);
// The single key "operations" is required.
void to_json(Json& j, const VideoObjectSelection& selection);
void from_json(const Json& j, VideoObjectSelection& selection);

} // namespace morvane
