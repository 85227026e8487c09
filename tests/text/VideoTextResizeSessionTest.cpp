/*
 * Checks how dragging a corner handle resizes a text. A session holds the text, the corner, the
 * frame at the start of the drag, the canvas size and a time; scale() turns a drag into a factor,
 * and resized() applies that factor, measures the new box through a callback and moves the centre
 * so that the opposite corner stays put. The tests use linear() as the callback, which makes the
 * box grow in step with the font, so the expected positions can be worked out by hand. The last
 * test repeats the check for tracked and projected texts, where the drawn centre differs from the
 * stored one.
 */
#include "text/VideoTextResizeSession.h"

#include "../tracking/CanvasTestSupport.h"
#include "reframe/VerticalReframe.h"
#include "tracking/TrackingReprojection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace morvane {
namespace {

using Corner = VideoTextResizeCorner;

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

// A 400 × 100 point box centred on a 1000 × 500 canvas.
VideoTextResizeSession session(Corner corner, VideoTextOverlay text = {}) {
    // The frame spans 300 to 700 by 200 to 300, so its centre (500, 250) is (0.5, 0.5) of the
    // canvas, the default centre of a text. The last value is the session's time.
    return {text, corner, QRectF(300, 200, 400, 100), QSizeF(1000, 500), 2};
}

// The box grows with the font: 400 × 100 points at the default 44 points.
QSizeF linear(const VideoTextOverlay& text) {
    // A font of 88 gives 800 × 200. Padding and width are ignored here, so these don't affect the
    // expected positions.
    return QSizeF(400, 100) * (text.style.fontSize / 44);
}

TEST(VideoTextResizeCorner, NamesSignsAndCorners) {
    const QRectF r(10, 20, 30, 40);
    struct Row {
        Corner corner;
        const char* raw;
        const char* title;
        double xSign;
        double ySign;
        QPointF point;
        QPointF opposite;
    };
    // The rows follow the order of allVideoTextResizeCorners, which the loop checks by index. The
    // signs point outwards from the box, with y growing downwards.
    const std::vector<Row> rows{
        {Corner::topLeft, "topLeft", "верхний левый угол", -1, -1, {10, 20}, {40, 60}},
        {Corner::topRight, "topRight", "верхний правый угол", 1, -1, {40, 20}, {10, 60}},
        {Corner::bottomLeft, "bottomLeft", "нижний левый угол", -1, 1, {10, 60}, {40, 20}},
        {Corner::bottomRight, "bottomRight", "нижний правый угол", 1, 1, {40, 60}, {10, 20}},
    };
    // A fatal check, since the loop below indexes both lists with the same counter.
    ASSERT_EQ(allVideoTextResizeCorners.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        EXPECT_EQ(allVideoTextResizeCorners[i], row.corner);
        EXPECT_EQ(enumName(row.corner), row.raw);
        EXPECT_EQ(title(row.corner), QString::fromUtf8(row.title));
        EXPECT_EQ(xSign(row.corner), row.xSign);
        EXPECT_EQ(ySign(row.corner), row.ySign);
        EXPECT_EQ(point(row.corner, r), row.point);
        EXPECT_EQ(opposite(row.corner, r), row.opposite);
    }
}

TEST(VideoTextResizeSession, ScaleAlongTheDiagonal) {
    // The finite rows at font 44 fit 1 + (dx·xSign·w + dy·ySign·h) / (w² + h²), then limited to
    // fonts of 4 to 400 points. Dragging the bottom right corner by (400, 100) gives 1 + 170000 /
    // 170000 = 2. Dragging it by (100, -400) gives 40000 - 40000 = 0 in the numerator, so the
    // scale stays 1.
    const double w = 400, h = 100;
    VideoTextOverlay small;
    // Already under the minimum of 4 points. Lifting it to that minimum would give 4 / 3 on an
    // inward drag, so the text would grow while being shrunk; the expected scale is 1.
    small.style.fontSize = 3;
    VideoTextOverlay zero;
    // A font of 0 has no ratio to the limits of 4 and 400, so the scale has to fall back to 1.
    zero.style.fontSize = 0;
    VideoTextOverlay notANumber;
    notANumber.style.fontSize = nan;
    struct Row {
        const char* name;
        VideoTextResizeSession session;
        QPointF translation;
        double scale;
    };
    const std::vector<Row> rows{
        {"no drag", session(Corner::bottomRight), {0, 0}, 1},
        {"bottom right outwards", session(Corner::bottomRight), {w, h}, 2},
        {"bottom right inwards, at 4 points", session(Corner::bottomRight), {-w, -h}, 4.0 / 44},
        {"top left outwards", session(Corner::topLeft), {-w, -h}, 2},
        {"along the other diagonal", session(Corner::topRight), {w, -h}, 2},
        {"across the diagonal", session(Corner::bottomRight), {h, -w}, 1},
        {"at most 400 points", session(Corner::bottomRight), {100 * w, 100 * h}, 400.0 / 44},
        {"a small font does not shrink", session(Corner::bottomRight, small), {-w, -h}, 1},
        {"a small font grows", session(Corner::bottomRight, small), {w, h}, 2},
        {"font size 0", session(Corner::bottomRight, zero), {w, h}, 1},
        {"font size NaN", session(Corner::bottomRight, notANumber), {w, h}, 1},
        {"infinite drag", session(Corner::bottomRight), {inf, 0}, 1},
        {"NaN drag", session(Corner::bottomRight), {0, nan}, 1},
    };
    for (const Row& row : rows)
        EXPECT_NEAR(row.session.scale(row.translation), row.scale, 1e-12) << row.name;
    // A frame without height is unusable for scaling, even though its width is still 400.
    VideoTextResizeSession flat = session(Corner::bottomRight);
    flat.frame.setHeight(0);
    EXPECT_EQ(flat.scale({w, h}), 1);
}

TEST(VideoTextResizeSession, ScalesTheBlockAndKeepsTheOppositeCorner) {
    VideoTextOverlay text;
    // Chosen so that doubling passes some limits: 150 becomes 300 and is held at 200, the corner
    // radius 200 becomes 400 and is held at 300, and the width 0.7 becomes 1.4 and is held at 1.
    // The vertical padding of 20 stays under its limit and becomes 40.
    text.style.paddingHorizontal = 150;
    text.style.paddingVertical = 20;
    text.style.cornerRadius = 200;
    text.width = 0.7;
    const VideoTextResizeSession drag = session(Corner::bottomRight, text);
    int measured = 0;
    // The callback has to see the text with its new font, since linear() derives the box from the
    // font size. Measuring the old text would place the centre for a 400 × 100 box.
    const VideoTextOverlay resized = drag.resized({400, 100}, [&](const VideoTextOverlay& t) {
        ++measured;
        return linear(t);
    });
    // Measuring is expected once per resize, not once per limit or per axis.
    EXPECT_EQ(measured, 1);
    EXPECT_EQ(resized.style.fontSize, 88);
    EXPECT_EQ(resized.style.paddingHorizontal, 200);
    EXPECT_EQ(resized.style.paddingVertical, 40);
    EXPECT_EQ(resized.style.cornerRadius, 300);
    EXPECT_EQ(resized.width, 1);
    EXPECT_EQ(resized.text, text.text);
    // The top-left corner (300, 200) stays: the 800 × 200 box is centred on (700, 300).
    EXPECT_NEAR(resized.centerX, 0.7, 1e-12);
    // 300 points of the 500 point canvas height.
    EXPECT_NEAR(resized.centerY, 0.6, 1e-12);

    // Dragging the top-left corner keeps the bottom-right one at (700, 300).
    const VideoTextOverlay fromTopLeft = session(Corner::topLeft).resized({-400, -100}, linear);
    // The new box is 800 × 200, so adding half of it, 400 and 100, to the centre gives the bottom
    // right corner.
    EXPECT_NEAR(fromTopLeft.centerX * 1000 + 400, 700, 1e-9);
    EXPECT_NEAR(fromTopLeft.centerY * 500 + 100, 300, 1e-9);
}

TEST(VideoTextResizeSession, UnusableInputsGiveTheTextBack) {
    const VideoTextOverlay text;
    // A measure that ignores the text and returns a fixed size, used to feed in unusable results.
    const auto sized = [](QSizeF size) { return [size](const VideoTextOverlay&) { return size; }; };
    VideoTextResizeSession narrow = session(Corner::bottomRight, text);
    // The new centre is stored as a fraction of the canvas, which can't be formed with a width of
    // 0.
    narrow.canvas = QSizeF(0, 500);
    VideoTextResizeSession late = session(Corner::bottomRight, text);
    late.time = nan;
    VideoTextResizeSession endless = session(Corner::bottomRight, text);
    endless.frame = QRectF(0, 0, inf, 100);
    int calls = 0;
    const auto counted = [&](const VideoTextOverlay& t) {
        ++calls;
        return linear(t);
    };
    // Without a drag the scale is 1 and the text comes back before anything is measured, as the
    // untouched counter shows.
    EXPECT_EQ(session(Corner::bottomRight, text).resized({0, 0}, counted), text);
    EXPECT_EQ(calls, 0);
    // The drag itself is usable here and the measure is not. The whole text has to come back,
    // including the old font size, not a scaled text with its old centre.
    EXPECT_EQ(session(Corner::bottomRight, text).resized({400, 100}, sized({0, 100})), text);
    EXPECT_EQ(session(Corner::bottomRight, text).resized({400, 100}, sized({inf, 100})), text);
    EXPECT_EQ(session(Corner::bottomRight, text).resized({400, 100}, sized({400, nan})), text);
    EXPECT_EQ(narrow.resized({400, 100}, linear), text);
    EXPECT_EQ(late.resized({400, 100}, linear), text);
    EXPECT_EQ(endless.resized({400, 100}, linear), text);
}

// The drawn box of a text at the session's time: centred on the drawn centre, sized by the
// measure.
QRectF drawnBox(const VideoTextResizeSession& s, const VideoTextOverlay& text) {
    // center() gives the drawn centre at that time as fractions of the canvas, with tracking and
    // projection applied, unlike the stored centerX and centerY.
    const QPointF c = text.center(s.time);
    const QSizeF size = linear(text);
    return QRectF(c.x() * s.canvas.width() - size.width() / 2,
                  c.y() * s.canvas.height() - size.height() / 2, size.width(), size.height());
}

TEST(VideoTextResizeSession, OppositeCornerStaysForTrackedTexts) {
    VideoTextOverlay tracked;
    tracked.start = 0;
    tracked.end = 10;
    // Drawn in the source's right half, which the bottom block of the two halves shows.
    tracked.centerX = 0.8;
    tracked.centerY = 0.55;
    tracked.trackingBox = SubjectBox{0.6, 0.4, 0.2, 0.2};
    // At the session's time of 3 the samples put the object between their two ends, at x = 0.65 +
    // 0.3 · 0.1 = 0.68, so the test doesn't sit on a sample.
    tracked.trackingSamples = CowVector<ReframeSample>{{0, 0.65, 0.5, true, std::nullopt},
                                                       {10, 0.75, 0.52, true, std::nullopt}};
    VideoTextOverlay projected = tracked;
    projected.trackingProjection = TrackingReprojection::projection(
        test::canvas(), test::canvas(VerticalReframe::stacked(0, 10, 1920, 1080, 1080)),
        QPointF(0.7, 0.5), 3);

    // The plain text covers a centre without tracking, the second adds samples and the third adds
    // a projection onto the stacked layout.
    for (const VideoTextOverlay& text : {VideoTextOverlay{}, tracked, projected}) {
        for (const Corner corner : allVideoTextResizeCorners) {
            // The frame starts out empty because drawnBox() needs the session's canvas and time;
            // it is filled in on the next line.
            VideoTextResizeSession s{text, corner, {}, QSizeF(1000, 500), 3};
            s.frame = drawnBox(s, text);
            ASSERT_TRUE(QRectF(0, 0, 1000, 500).contains(s.frame.center()));
            for (const double grow : {0.5, 1.3}) {
                // Moves the corner along the diagonal so that the scale equals grow. For a 400 ×
                // 100 box, the bottom right corner and 1.3, the drag is (120, 30), and 1 + (48000
                // + 3000) / 170000 = 1.3. With 0.5 the factor grow - 1 is negative and the drag
                // points inwards.
                const QPointF drag(xSign(corner) * (grow - 1) * s.frame.width(),
                                   ySign(corner) * (grow - 1) * s.frame.height());
                const VideoTextOverlay resized = s.resized(drag, linear);
                EXPECT_NEAR(resized.style.fontSize, 44 * grow, 1e-9);
                // Goes through the drawn box again, so a resize that corrected the stored centre
                // without regard to tracking or projection would fail here.
                const QPointF kept = opposite(corner, drawnBox(s, resized));
                EXPECT_NEAR(kept.x(), opposite(corner, s.frame).x(), 1e-9);
                EXPECT_NEAR(kept.y(), opposite(corner, s.frame).y(), 1e-9);
            }
        }
    }
}

} // namespace
} // namespace morvane
