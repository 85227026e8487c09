/*
 * Checks the object selection, an ordered list of polygon and brush operations that each keep or
 * remove an area, with points in unit coordinates. The tests follow it from JSON through validity
 * to geometry: mapped() re-expresses a selection made in one box relative to another, and bounds()
 * gives the box around what is kept. The helpers polygon() and brush() build the operations for
 * most cases.
 */
#include "tracking/VideoObjectSelection.h"

#include "platform/JsonReader.h"
#include "platform/JsonWriter.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

using Kind = VideoObjectSelection::Kind;
using Operation = VideoObjectSelection::Operation;
using Point = VideoObjectSelection::Point;

// The radii stay 0 because a polygon is valid without them, while a brush with a zero radius is
// rejected.
Operation polygon(std::vector<Point> points, bool keep = true) {
    return {Kind::object, std::move(points), 0, 0, keep};
}

Operation brush(std::vector<Point> points, double rx, double ry, bool keep = true) {
    return {Kind::brush, std::move(points), rx, ry, keep};
}

const std::vector<Point> triangle{{0.1, 0.1}, {0.9, 0.1}, {0.5, 0.9}};

TEST(VideoObjectSelection, GoldenDocumentsDecodeAndEncode) {
    // Each point is stored as a two-number array, x first, not as an object with keys. The keys
    // around it are in alphabetical order, as the text comparison requires.
    const std::string golden =
        R"({"operations":[{"keep":true,"kind":"object","points":[[0,0],[1,0],[0.5,0.25]],)"
        R"("radiusX":0,"radiusY":0},{"keep":false,"kind":"brush","points":[[0.5,0.5]],)"
        R"("radiusX":0.05,"radiusY":0.1}]})";
    const VideoObjectSelection expected{
        {polygon({{0, 0}, {1, 0}, {0.5, 0.25}}), brush({{0.5, 0.5}}, 0.05, 0.1, false)}};
    EXPECT_EQ(decode<VideoObjectSelection>(parseJson(golden)), expected);
    EXPECT_EQ(JsonWriter::write(Json(expected)), golden);

    // The ready-made rectangle is an ordinary four-point polygon over the whole unit square, so it
    // needs no kind of its own in the JSON.
    const std::string rectangle =
        R"({"operations":[{"keep":true,"kind":"object","points":[[0,0],[1,0],[1,1],[0,1]],)"
        R"("radiusX":0,"radiusY":0}]})";
    EXPECT_EQ(JsonWriter::write(Json(VideoObjectSelection::rectangle())), rectangle);
    EXPECT_EQ(decode<VideoObjectSelection>(parseJson(rectangle)),
              VideoObjectSelection::rectangle());
}

TEST(VideoObjectSelection, DecodingIsStrict) {
    struct Case {
        const char* document;
        const char* path;
    };
    // The path must lead to the innermost bad value, down to the coordinate in points[0][1]. Kind
    // names are case-sensitive, a point needs two numbers, and 1 is not accepted for a boolean.
    const Case cases[] = {
        {R"({})", "operations"},
        {R"({"operations":{}})", "operations"},
        {R"({"operations":[{"kind":"Object","points":[],"radiusX":0,"radiusY":0,"keep":true}]})",
         "operations[0].kind"},
        {R"({"operations":[{"kind":"brush","points":[[0.5]],"radiusX":0,"radiusY":0,"keep":true}]})",
         "operations[0].points[0]"},
        {R"({"operations":[{"kind":"brush","points":[[0.5,"a"]],"radiusX":0,"radiusY":0,"keep":true}]})",
         "operations[0].points[0][1]"},
        {R"({"operations":[{"kind":"brush","points":[],"radiusY":0,"keep":true}]})",
         "operations[0].radiusX"},
        {R"({"operations":[{"kind":"brush","points":[],"radiusX":0,"radiusY":0}]})",
         "operations[0].keep"},
        {R"({"operations":[{"kind":"brush","points":[],"radiusX":0,"radiusY":0,"keep":1}]})",
         "operations[0].keep"},
    };
    for (const Case& c : cases) {
        try {
            decode<VideoObjectSelection>(parseJson(c.document));
            ADD_FAILURE() << c.document;
        } catch (const JsonError& e) {
            EXPECT_EQ(e.path(), c.path) << c.document;
        }
    }
}

TEST(VideoObjectSelection, OperationValidity) {
    struct Case {
        Operation operation;
        bool valid;
    };
    // A polygon needs at least three points and a brush takes 1 to 512. Brush radii must be above
    // 0 and may reach 2. Coordinates have no tolerance: 1.0001 and -0.0001 both fail.
    const Case cases[] = {
        {polygon({{0, 0}, {1, 1}}), false},
        {polygon(triangle), true},
        {brush({{0.5, 0.5}}, 0.05, 0.05), true},
        {brush({{0.5, 0.5}}, 0, 0.05), false},
        {brush({{0.5, 0.5}}, 0.05, 2.5), false},
        {brush({{0.5, 0.5}}, 2, 2), true},
        {brush({{0.5, 0.5}}, std::nan(""), 0.05), false},
        {brush({}, 0.05, 0.05), false},
        {brush(std::vector<Point>(512, {0.5, 0.5}), 0.05, 0.05), true},
        {brush(std::vector<Point>(513, {0.5, 0.5}), 0.05, 0.05), false},
        {brush({{1.0001, 0.5}}, 0.05, 0.05), false},
        {brush({{0.5, -0.0001}}, 0.05, 0.05), false},
        {brush({{0.5, std::numeric_limits<double>::infinity()}}, 0.05, 0.05), false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].operation.isValid(), cases[i].valid) << "case " << i;
}

TEST(VideoObjectSelection, SelectionCaps) {
    EXPECT_FALSE(VideoObjectSelection{}.isValid());
    // A selection that only removes is invalid, since at least one operation must keep something.
    // One invalid operation also spoils the whole selection, as the two-point polygon shows.
    EXPECT_FALSE(VideoObjectSelection{{polygon(triangle, false)}}.isValid());
    EXPECT_TRUE((VideoObjectSelection{{polygon(triangle, false), polygon(triangle)}}.isValid()));
    EXPECT_FALSE((VideoObjectSelection{{polygon(triangle), polygon({{0, 0}, {1, 1}})}}.isValid()));

    // 64 triangles hold only 192 points, far below the point limit, so the 65th fails on the
    // number of operations alone.
    VideoObjectSelection many{std::vector<Operation>(64, polygon(triangle))};
    EXPECT_TRUE(many.isValid());
    many.operations.push_back(polygon(triangle));
    EXPECT_FALSE(many.isValid());

    // Here the total number of points decides: 17 × 512 = 8,704 exceeds 8,192, although 17
    // operations are well within the limit of 64.
    const Operation full = brush(std::vector<Point>(512, {0.5, 0.5}), 0.1, 0.1);
    EXPECT_TRUE(VideoObjectSelection{std::vector<Operation>(16, full)}.isValid()); // 8,192 points
    EXPECT_FALSE(VideoObjectSelection{std::vector<Operation>(17, full)}.isValid());

    EXPECT_FALSE(
        VideoObjectSelection{{polygon({{0.1, 0.1}, {1.0001, 0.5}, {0.5, 0.9}})}}.isValid());
}

TEST(VideoObjectSelection, Mapping) {
    // A point goes from the first box to the canvas and then into the second box, clamped to 0 to
    // 1. For x = 0 that is (0.2 - 0.3) / 0.2 = -0.5, clamped to 0; for x = 1 it is (0.6 - 0.3) /
    // 0.2 = 1.5, clamped to 1. The corners therefore end up where they began.
    const VideoObjectSelection pressed =
        VideoObjectSelection::rectangle().mapped({0.2, 0.2, 0.4, 0.4}, {0.3, 0.3, 0.2, 0.2});
    const std::vector<Point> corners{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    EXPECT_EQ(pressed.operations.at(0).points, corners);

    const VideoObjectSelection shifted =
        VideoObjectSelection{{polygon({{0.5, 0.5}, {0, 1}, {1, 0}})}}.mapped({0, 0, 0.5, 0.5},
                                                                             {0.25, 0, 0.5, 1});
    // For the first point, x is (0.25 - 0.25) / 0.5 = 0 and y is 0.25 / 1 = 0.25. The second
    // point's x would be -0.5 and is clamped to 0.
    const std::vector<Point> moved{{0, 0.25}, {0, 0.5}, {0.5, 0}};
    EXPECT_EQ(shifted.operations.at(0).points, moved);

    // Radii scale with the ratio of the box sizes, 1 / 0.5 = 2, so 0.2 becomes 0.4. The cap of 2
    // keeps a mapped brush within the valid radius range.
    const VideoObjectSelection doubled =
        VideoObjectSelection{{brush({{0.5, 0.5}}, 0.2, 1.5, false), polygon(triangle)}}.mapped(
            {0, 0, 1, 1}, {0, 0, 0.5, 0.5});
    EXPECT_EQ(doubled.operations[0].radiusX, 0.4);
    EXPECT_EQ(doubled.operations[0].radiusY, 2); // 3, capped
    EXPECT_FALSE(doubled.operations[0].keep);
    EXPECT_EQ(doubled.operations[0].kind, Kind::brush);
    EXPECT_EQ(doubled.operations[1].kind, Kind::object);
}

TEST(VideoObjectSelection, Bounds) {
    EXPECT_EQ(VideoObjectSelection::rectangle().bounds(), (SubjectBox{0, 0, 1, 1}));

    // A brush point reaches its radius to each side, so 0.5 ± 0.1 gives a start of 0.4 and a size
    // of 0.2. Rounding in these sums is why the checks use a tolerance.
    const auto stroke = VideoObjectSelection{{brush({{0.5, 0.5}}, 0.1, 0.1)}}.bounds();
    ASSERT_TRUE(stroke);
    EXPECT_NEAR(stroke->x, 0.4, 1e-12);
    EXPECT_NEAR(stroke->y, 0.4, 1e-12);
    EXPECT_NEAR(stroke->width, 0.2, 1e-12);
    EXPECT_NEAR(stroke->height, 0.2, 1e-12);

    // A line has no area; removing operations do not count; the unit square clips.
    EXPECT_FALSE(VideoObjectSelection{{polygon({{0.3, 0.1}, {0.3, 0.5}, {0.3, 0.9}})}}.bounds());
    // The stroke spans 0.7 to 1.1 in x and -0.1 to 0.3 in y, which clips to 0.7 to 1 and 0 to 0.3.
    // If the removing triangle counted, x would start at 0.1.
    const auto clipped =
        VideoObjectSelection{{brush({{0.9, 0.1}}, 0.2, 0.2), polygon(triangle, false)}}.bounds();
    ASSERT_TRUE(clipped);
    EXPECT_NEAR(clipped->x, 0.7, 1e-12);
    EXPECT_EQ(clipped->y, 0);
    EXPECT_NEAR(clipped->width, 0.3, 1e-12);
    EXPECT_NEAR(clipped->height, 0.3, 1e-12);
    EXPECT_FALSE(VideoObjectSelection{{polygon(triangle, false)}}.bounds());
    // Very thin results also count as empty: a width of 0.004 gives no bounds, while 0.005 in the
    // next check does.
    EXPECT_FALSE(VideoObjectSelection{{polygon({{0.5, 0.5}, {0.504, 0.5}, {0.5, 0.9}})}}.bounds());
    EXPECT_TRUE(VideoObjectSelection{{polygon({{0.5, 0.5}, {0.505, 0.5}, {0.5, 0.9}})}}.bounds());
    // A NaN radius must yield no bounds instead of a box with NaN in it.
    EXPECT_FALSE(VideoObjectSelection{{brush({{0.5, 0.5}}, std::nan(""), 0.1)}}.bounds());
}

} // namespace
} // namespace morvane
