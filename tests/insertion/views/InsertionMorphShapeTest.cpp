/*
 * Checks the insertion menu's outline and its placement. The outline tests ask an
 * InsertionMorphShape (progress, stemX, below) for its path in a target rectangle and compare the
 * points the path passes through with coordinates on a 160 × 86 design. Progress 0 gives a ring of
 * radius 16 around (stemX, 70), progress 1 joins it to a bar 44 high, and below mirrors the result
 * vertically. The last test feeds "+" rectangles to InsertionMenuPlacement::place and checks that
 * its frame puts the ring's centre on the "+".
 */
#include "insertion/views/InsertionMorphShape.h"
#include "insertion/views/InsertionMenuPlacement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace morvane {
namespace {

const QRectF design(0, 0, 160, 86);

// The points the outline passes through (move, line and curve ends; not control points).
std::vector<QPointF> onPathPoints(const QPainterPath& path) {
    std::vector<QPointF> points;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element element = path.elementAt(i);
        // QPainterPath stores a cubic as a CurveTo element (first control point) and two
        // CurveToData elements (second control point, end). A data element followed by another is
        // therefore no end: of move, curve, data, data, line, indices 0, 3 and 4 are kept.
        const bool controlPoint =
            element.type == QPainterPath::CurveToElement ||
            (element.type == QPainterPath::CurveToDataElement && i + 1 < path.elementCount() &&
             path.elementAt(i + 1).type == QPainterPath::CurveToDataElement);
        if (!controlPoint)
            points.push_back(element);
    }
    return points;
}

// The outline's first points, up to the ring's point at −45°: the move, then each curve's or
// line's end (a line to the point already reached adds nothing).
std::vector<QPointF> leadingEnds(const QPainterPath& path, std::size_t count) {
    const std::vector<QPointF> points = onPathPoints(path);
    // count must not exceed the number of on-path points.
    return {points.begin(), points.begin() + std::ptrdiff_t(count)};
}

std::vector<QPointF> withoutRepeats(const std::vector<QPointF>& points) {
    std::vector<QPointF> kept;
    for (QPointF point : points)
        if (kept.empty() || kept.back() != point)
            kept.push_back(point);
    return kept;
}

void expectNear(QPointF actual, QPointF expected, const char* what) {
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9) << what;
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9) << what;
}

TEST(InsertionMorphShape, ClosedItIsTheCircleAroundThePlus) {
    for (double s : {12.0, 80.0, 148.0}) {
        const QPainterPath path = InsertionMorphShape{0, s, false}.path(design);
        for (QPointF point : onPathPoints(path))
            EXPECT_NEAR(std::hypot(point.x() - s, point.y() - 70), 16, 1e-6)
                << "s " << s << " at " << point.x() << ", " << point.y();
        EXPECT_NEAR(path.boundingRect().top(), 54, 1e-6);
        EXPECT_NEAR(path.boundingRect().bottom(), 86, 1e-6);
    }
}

TEST(InsertionMorphShape, OpenItIsTheBarWithItsStemBetweenLAndR) {
    // 16 · cos 45°: how far the ring's points at 45° lie from its centre in x and in y.
    constexpr double k = 11.31370849898476;
    struct Row {
        double s, l, r;
    };
    // The stem meets the bar 26 to either side of s, held between the corners at 22 and 138: s =
    // 80 gives 54 and 106, s = 12 gives 22 (not −14) and 38.
    for (Row row : {Row{12, 22, 38}, Row{80, 54, 106}, Row{148, 122, 138}}) {
        // At s = 12 the stem's left curve ends where the bar's corner starts (L = 22), and at
        // s = 148 its right curve starts where the corner ends (R = 138).
        const std::vector<QPointF> expected = withoutRepeats({{row.s - k, 70 - k},
                                                              {row.l, 44},
                                                              {22, 44},
                                                              {0, 22},
                                                              {22, 0},
                                                              {138, 0},
                                                              {160, 22},
                                                              {138, 44},
                                                              {row.r, 44},
                                                              {row.s + k, 70 - k}});
        const std::vector<QPointF> ends =
            leadingEnds(InsertionMorphShape{1, row.s, false}.path(design), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            expectNear(ends[i], expected[i], "open outline");
    }
    // The bar spans the design; the ring reaches its bottom.
    const QRectF bounds = InsertionMorphShape{1, 80, false}.path(design).boundingRect();
    expectNear(bounds.topLeft(), {0, 0}, "bar's top left");
    EXPECT_NEAR(bounds.right(), 160, 1e-9);
    EXPECT_NEAR(bounds.bottom(), 86, 1e-6);
}

TEST(InsertionMorphShape, OutOfRangeInputsAreClamped) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto ends = [](double progress, double stemX) {
        return onPathPoints(InsertionMorphShape{progress, stemX, false}.path(design));
    };
    // stemX is held to 12–148 and progress to 0–1; a NaN progress counts as 0.
    EXPECT_EQ(ends(1, 0), ends(1, 12));
    EXPECT_EQ(ends(1, 200), ends(1, 148));
    EXPECT_EQ(ends(1.5, 80), ends(1, 80));
    EXPECT_EQ(ends(-1, 80), ends(0, 80));
    EXPECT_EQ(ends(nan, 80), ends(0, 80));
}

TEST(InsertionMorphShape, BelowMirrorsTheDesignAndAFitScales) {
    const QPainterPath below = InsertionMorphShape{1, 80, true}.path(design);
    // Indices follow the point order of the open outline above. Mirroring maps y to 86 − y: the
    // far edge 0 becomes 86, the near edge 44 becomes 42, the ring's centre 70 becomes 16.
    const std::vector<QPointF> ends = leadingEnds(below, 10);
    // The bar between y 42 and 86, the ring around (80, 16).
    expectNear(ends[4], {22, 86}, "bar's far edge");
    expectNear(ends[2], {22, 42}, "bar's near edge");
    EXPECT_NEAR(below.boundingRect().top(), 0, 1e-6);
    const QPainterPath closed = InsertionMorphShape{0, 80, true}.path(design);
    expectNear(closed.boundingRect().center(), {80, 16}, "ring centre");

    // Width and height scale independently, here by 2 and 0.5, so the point (160, 22) moves by
    // (320, 11) from the rectangle's origin.
    const QPainterPath fitted = InsertionMorphShape{1, 80, false}.path(QRectF(10, 20, 320, 43));
    expectNear(leadingEnds(fitted, 10)[6], {10 + 320, 20 + 11}, "scaled corner");
}

TEST(InsertionMorphShape, ActionCentresTravelFromThePlusToTheBar) {
    // Index 0 goes from the ring's centre (80, 70) to (32, 22), so half way is ((80 + 32) / 2, (70
    // + 22) / 2) = (56, 46).
    expectNear(InsertionMorphShape::actionCenter(0, 0.5, 80, false), {56, 46}, "halfway");
    expectNear(InsertionMorphShape::actionCenter(5, 1, 80, false), {128, 22}, "index 5 is 2");
    expectNear(InsertionMorphShape::actionCenter(-3, 1, 80, false), {32, 22}, "index −3 is 0");
    expectNear(InsertionMorphShape::actionCenter(1, 1, 80, true), {80, 64}, "below");
    expectNear(InsertionMorphShape::actionCenter(2, 0, 140, false), {140, 70}, "closed");
    expectNear(InsertionMorphShape::actionCenter(2, std::nan(""), 140, true), {140, 16}, "NaN");
}

TEST(InsertionMenuPlacement, KeepsTheBubbleInsideAndOpensAwayFromTheTop) {
    struct Row {
        QPointF plus;
        double surfaceWidth;
        double offset, left, stemX;
        bool below;
    };
    // left is plus.x − offset with a margin of 8: 1190 − 136 = 1054 becomes 1200 − 160 − 8 = 1032.
    // A surface 170 wide has no room for both margins, and the left one wins. In the last two rows
    // the top would be 77 − 70 = 7 or 78 − 70 = 8; below 8 the bubble opens downwards.
    const std::vector<Row> rows{
        {{100, 300}, 1200, 24, 76, 24, false},      {{152, 300}, 1200, 136, 16, 136, false},
        {{1190, 300}, 1200, 136, 1032, 148, false}, {{20, 300}, 1200, 24, 8, 12, false},
        {{100, 300}, 170, 24, 8, 92, false},        {{160, 300}, 170, 136, 8, 148, false},
        {{100, 77}, 1200, 24, 76, 24, true},        {{100, 78}, 1200, 24, 76, 24, false},
    };
    for (const Row& row : rows) {
        const QRectF plus(row.plus - QPointF(16, 16), QSizeF(32, 32));
        const InsertionMenuPlacement placed = InsertionMenuPlacement::place(plus, row.surfaceWidth);
        EXPECT_EQ(placed.offset, row.offset) << row.plus.x();
        EXPECT_EQ(placed.left, row.left) << row.plus.x();
        EXPECT_EQ(placed.stemX, row.stemX) << row.plus.x();
        EXPECT_EQ(placed.below, row.below) << row.plus.y();
        // The stem's design point lies on the "+" centre.
        const QPointF stem = placed.frame.topLeft() + QPointF(placed.stemX, row.below ? 16 : 70);
        // Near an edge the clamped stemX can miss the "+": at 1190 the distance is 1190 − 1032 =
        // 158 but stemX stays 148, so such rows skip this check.
        if (placed.stemX == row.plus.x() - placed.left)
            expectNear(stem, row.plus, "stem on the plus");
    }
}

} // namespace
} // namespace morvane
