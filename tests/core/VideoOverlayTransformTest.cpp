/*
 * Checks the transform that places an overlay: an optional corner pin followed by a rotation about
 * a pivot, both given as fractions of the overlay's size. A point goes through the pin, is scaled
 * to the size and is then turned; unprojection searches for the way back step by step. Other tests
 * cover the bounds for drawing, the validity limits, hashing and JSON. Decoding and validity are
 * separate steps, so a decoded value still has to be checked with isValid().
 */
#include "core/VideoOverlayTransform.h"

#include "platform/JsonReader.h"
#include "platform/JsonWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace morvane {
namespace {

using Point = VideoOverlayTransform::Point;

// Corners run top-left, top-right, bottom-right, bottom-left. Passing an empty list still sets the
// optional, which differs from having no pin.
VideoOverlayTransform pinned(std::vector<Point> corners) {
    VideoOverlayTransform t;
    t.corners = std::move(corners);
    return t;
}

TEST(VideoOverlayTransform, DefaultIsIdentityAndProjectsByScaling) {
    const VideoOverlayTransform t;
    EXPECT_TRUE(t.isIdentity());
    EXPECT_TRUE(t.isValid());
    // Without pin or turn the fractions are just scaled: 0.25 * 200 = 50 and 0.75 * 100 = 75.
    const QPointF p = t.projectedPoint({0.25, 0.75}, {200, 100});
    EXPECT_DOUBLE_EQ(p.x(), 50);
    EXPECT_DOUBLE_EQ(p.y(), 75);
    EXPECT_EQ(t.symmetricBounds({200, 100}), QRectF(0, 0, 200, 100));
}

TEST(VideoOverlayTransform, IdentityIgnoresPivotButNotTinyRotation) {
    // A pin to the unit corners moves nothing, so it counts as identity although the optional is
    // set. The pivot has no effect while there is no turn.
    VideoOverlayTransform t = pinned(VideoOverlayTransform::unitCorners());
    t.pivotX = 0.1;
    t.pivotY = 0.9;
    EXPECT_TRUE(t.isIdentity());
    EXPECT_EQ(t.symmetricBounds({10, 10}), QRectF(0, 0, 10, 10));
    t.rotationDegrees = 0.0001;
    // The overhang rounds out to 1 and the margin adds 2, giving -3 and a side of 10 + 2 * 3 = 16.
    EXPECT_FALSE(t.isIdentity());
    // The turned corners poke out by a hair, which rounds up to a whole unit plus the margin.
    EXPECT_EQ(t.symmetricBounds({10, 10}), QRectF(-3, -3, 16, 16));
}

TEST(VideoOverlayTransform, QuarterTurnAboutCentre) {
    VideoOverlayTransform t;
    t.rotationDegrees = 90;
    const auto corners = t.projectedCorners({100, 50});
    // The pivot is (50, 25), so the top-left corner has the offset (-50, -25). A quarter turn
    // clockwise with y pointing down makes it (25, -50), which lands at (75, -25).
    EXPECT_NEAR(corners[0].x(), 75, 1e-9);
    EXPECT_NEAR(corners[0].y(), -25, 1e-9);
    EXPECT_NEAR(corners[2].x(), 25, 1e-9);
    EXPECT_NEAR(corners[2].y(), 75, 1e-9);
    // The bounds stay centred on (50, 25). They reach 50 each way horizontally, as the unturned
    // frame does, and 50 vertically for the turned one; the margin of 2 on each side makes 104.
    EXPECT_EQ(t.symmetricBounds({100, 50}), QRectF(-2, -27, 104, 104));
}

TEST(VideoOverlayTransform, RotationTurnsAboutUnpinnedPivot) {
    // The pin moves the rectangle right by half its width; the turn still centres on (W/2, H/2).
    VideoOverlayTransform t = pinned({{0.5, 0}, {1.5, 0}, {1.5, 1}, {0.5, 1}});
    t.rotationDegrees = 180;
    // The pin puts this corner at (50, 0), and half a turn about (50, 50) takes it to (50, 100).
    // Turning about a pinned pivot of (100, 50) would give (150, 100).
    const QPointF p = t.projectedPoint({0, 0}, {100, 100});
    EXPECT_NEAR(p.x(), 50, 1e-9);
    EXPECT_NEAR(p.y(), 100, 1e-9);
}

TEST(VideoOverlayTransform, CornerPinIsPerspectiveAndHitsEveryCorner) {
    const std::vector<Point> quad{{0.1, 0.2}, {0.9, 0}, {1.1, 1.2}, {-0.2, 0.8}};
    const VideoOverlayTransform t = pinned(quad);
    ASSERT_TRUE(t.isValid());
    // With a size of 1 by 1 the projected corners can be compared directly with the pinned
    // fractions.
    const auto corners = t.projectedCorners({1, 1});
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(corners[i].x(), quad[i].x, 1e-12) << i;
        EXPECT_NEAR(corners[i].y(), quad[i].y, 1e-12) << i;
    }
    // A bilinear map would send the centre to the mean of the corners; a perspective one
    // sends it to the crossing of the diagonals.
    const QPointF centre = t.projectedPoint({0.5, 0.5}, {1, 1});
    // The cross product is zero when p lies on the line through a and b.
    const auto side = [](QPointF a, QPointF b, QPointF p) {
        return (b.x() - a.x()) * (p.y() - a.y()) - (b.y() - a.y()) * (p.x() - a.x());
    };
    // Lying on both diagonals at once leaves only their crossing point.
    EXPECT_NEAR(side(corners[0], corners[2], centre), 0, 1e-12);
    EXPECT_NEAR(side(corners[1], corners[3], centre), 0, 1e-12);
}

TEST(VideoOverlayTransform, Validity) {
    // Only the top-left corner varies; the other three stay on the unit square.
    const auto withCorner = [](double x, double y) {
        return pinned({{x, y}, {1, 0}, {1, 1}, {0, 1}});
    };
    const auto rotated = [](double degrees) {
        VideoOverlayTransform t;
        t.rotationDegrees = degrees;
        return t;
    };
    const auto pivot = [](double x, double y) {
        VideoOverlayTransform t;
        t.pivotX = x;
        t.pivotY = y;
        return t;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Limits are inclusive: -1..2 for corners, -180..180 for the rotation and 0..1 for the pivot.
    // A pin needs exactly four corners forming a strictly convex outline in the expected
    // direction, so the unit square listed the other way round fails. The reflex row fails because
    // (0.3, 0.3) lies inside the triangle of the other three corners.
    struct Case {
        const char* name;
        VideoOverlayTransform transform;
        bool valid;
    } cases[] = {
        {"corner at -1", withCorner(-1, -1), true},
        {"corner at -1.0001", withCorner(-1.0001, 0), false},
        {"corner at 2", pinned({{0, 0}, {2, 0}, {2, 2}, {0, 1}}), true},
        {"corner at 2.0001", pinned({{0, 0}, {2.0001, 0}, {1, 1}, {0, 1}}), false},
        {"corner NaN", withCorner(nan, 0), false},
        {"rotation 180", rotated(180), true},
        {"rotation -180", rotated(-180), true},
        {"rotation 180.0001", rotated(180.0001), false},
        {"rotation NaN", rotated(nan), false},
        {"rotation infinite", rotated(inf), false},
        {"pivot at the edges", pivot(0, 1), true},
        {"pivot outside", pivot(1.01, 0.5), false},
        {"pivot NaN", pivot(0.5, nan), false},
        {"three corners in a line", pinned({{0, 0}, {0.5, 0}, {1, 0}, {0, 1}}), false},
        {"opposite turning sense", pinned({{0, 0}, {0, 1}, {1, 1}, {1, 0}}), false},
        {"crossed order", pinned({{0, 0}, {1, 1}, {1, 0}, {0, 1}}), false},
        {"reflex corner", pinned({{0, 0}, {1, 0}, {0.3, 0.3}, {0, 1}}), false},
        {"three corners", pinned({{0, 0}, {1, 0}, {1, 1}}), false},
        {"five corners", pinned({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0.5}}), false},
        {"no corners listed", pinned({}), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.transform.isValid(), c.valid) << c.name;
}

TEST(VideoOverlayTransform, UnprojectInvertsProjection) {
    // An uneven pin, a turn, an off-centre pivot and a non-square size are combined so that a
    // mistake in the order of the steps can't cancel out.
    VideoOverlayTransform t = pinned({{0.1, 0.2}, {0.9, 0}, {1.1, 1.2}, {-0.2, 0.8}});
    t.rotationDegrees = 37;
    t.pivotX = 0.3;
    const QSizeF size(640, 360);
    for (const QPointF p :
         {QPointF(0.5, 0.5), QPointF(0, 0), QPointF(0.9, 0.2), QPointF(1.2, -0.1)}) {
        const QPointF local = t.projectedPoint(p, size);
        const QPointF back = t.unprojectedPoint(local, size);
        // The result is checked in overlay units as well as in fractions, since an error in
        // fractions is multiplied by the size. The last sample lies outside the unit square, so
        // the inverse has to work there too.
        const QPointF again = t.projectedPoint(back, size);
        EXPECT_LT(std::hypot(again.x() - local.x(), again.y() - local.y()), 1e-6);
        EXPECT_NEAR(back.x(), p.x(), 1e-6);
        EXPECT_NEAR(back.y(), p.y(), 1e-6);
    }
}

TEST(VideoOverlayTransform, UnprojectReturnsLastEstimateWhenSingular) {
    // A zero-size overlay has a zero Jacobian: the start estimate comes back unchanged.
    const VideoOverlayTransform t;
    // The start estimate divides by the size, and 3 / 0 is infinite. The test accepts that and
    // asks only that the call returns.
    const QPointF back = t.unprojectedPoint({3, 4}, {0, 0});
    EXPECT_TRUE(std::isinf(back.x()) || std::isnan(back.x()));
    // Here the top and bottom edges coincide, so the area is zero but the size is not. No exact
    // inverse exists, and only a finite result is required.
    const QPointF flat =
        pinned({{0, 0}, {1, 0}, {1, 0}, {0, 0}}).unprojectedPoint({5, 5}, {10, 10});
    EXPECT_TRUE(std::isfinite(flat.x()) && std::isfinite(flat.y()));
}

TEST(VideoOverlayTransform, NormalizedAngle) {
    // Whole turns are removed until the angle lies in -180..180: 190 - 360 = -170. Both ends are
    // kept with their sign, so 540 gives 180 and -540 gives -180.
    const std::pair<double, double> cases[] = {{-190, 170}, {190, -170}, {540, 180}, {-540, -180},
                                               {180, 180},  {720, 0},    {45, 45}};
    for (const auto& [in, out] : cases)
        EXPECT_DOUBLE_EQ(VideoOverlayTransform::normalizedAngle(in), out) << in;
}

TEST(VideoOverlayTransform, HashFollowsEquality) {
    VideoOverlayTransform a;
    VideoOverlayTransform b;
    // -0.0 equals 0.0 but has different bits, so a hash over the raw bytes would break the rule
    // that equal values share a hash.
    b.rotationDegrees = -0.0;
    ASSERT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    // Unit corners draw the same as no corners, yet equality compares what is stored, so the two
    // values differ.
    b.corners = VideoOverlayTransform::unitCorners();
    EXPECT_NE(a, b);
    EXPECT_NE(qHash(a), qHash(b));
}

TEST(VideoOverlayTransform, GoldenJson) {
    const std::string minimal = R"({"pivotX":0.5,"pivotY":0.5,"rotationDegrees":0})";
    EXPECT_EQ(JsonWriter::write(Json(VideoOverlayTransform{})), minimal);
    EXPECT_EQ(decode<VideoOverlayTransform>(parseJson(minimal)), VideoOverlayTransform{});
    // An explicit null reads the same as a missing key, although writing leaves the key out.
    EXPECT_EQ(decode<VideoOverlayTransform>(
                  parseJson(R"({"pivotX":0.5,"pivotY":0.5,"rotationDegrees":0,"corners":null})")),
              VideoOverlayTransform{});

    const std::string full =
        R"({"corners":[{"x":0.1,"y":0},{"x":1,"y":0},{"x":1,"y":1.5},{"x":-0.25,"y":1}],)"
        R"("pivotX":0.25,"pivotY":1,"rotationDegrees":-12.5})";
    VideoOverlayTransform value;
    value.pivotX = 0.25;
    value.pivotY = 1;
    value.rotationDegrees = -12.5;
    value.corners = std::vector<Point>{{0.1, 0}, {1, 0}, {1, 1.5}, {-0.25, 1}};
    EXPECT_EQ(JsonWriter::write(Json(value)), full);
    EXPECT_EQ(decode<VideoOverlayTransform>(parseJson(full)), value);
}

TEST(VideoOverlayTransform, HostileJson) {
    // In order: a missing pivotX, a string in place of a number, an object in place of the corner
    // list, a corner without y, and an array at the top level.
    const char* documents[] = {
        R"({"pivotY":0.5,"rotationDegrees":0})",
        R"({"pivotX":"0.5","pivotY":0.5,"rotationDegrees":0})",
        R"({"pivotX":0.5,"pivotY":0.5,"rotationDegrees":0,"corners":{}})",
        R"({"pivotX":0.5,"pivotY":0.5,"rotationDegrees":0,"corners":[{"x":1}]})",
        R"([0.5,0.5,0])",
    };
    for (const char* text : documents)
        EXPECT_THROW(decode<VideoOverlayTransform>(parseJson(text)), JsonError) << text;
    // Cut-off text already fails while parsing, before any field is decoded.
    EXPECT_THROW(parseJson(R"({"pivotX":0.5,"pivotY")"), JsonError);
    // Reading does not judge: an out-of-range value decodes and fails isValid afterwards.
    const auto wide = decode<VideoOverlayTransform>(
        parseJson(R"({"pivotX":7,"pivotY":0.5,"rotationDegrees":900,"extra":1})"));
    // The unknown key is ignored, and 900 degrees is kept as read, not wrapped into range.
    EXPECT_EQ(wide.rotationDegrees, 900);
    EXPECT_FALSE(wide.isValid());
}

} // namespace
} // namespace morvane
