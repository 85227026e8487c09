/*
 * Renders polygon and brush selections into 8-bit masks and checks them cell by cell, at row *
 * width + column, or as a summed area. Polygon operations get their pixels from a scripted finder,
 * so a test decides which instances exist, how strong their values are, or that the lookup throws.
 * The finder's record then shows whether it was consulted and which instances were chosen. Brush
 * strokes need no finder and are also rendered alone as a reference.
 */
#include "tracking/render/VideoObjectSelectionRenderer.h"

#include "core/MorvaneError.h"
#include "platform/CancelledError.h"
#include "support/MorvaneErrorExpectation.h"
#include "tracking/render/ScriptedMaskVision.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <numeric>
#include <stdexcept>

using namespace morvane;
using Kind = VideoObjectSelection::Kind;

namespace {

const QImage frame = [] {
    QImage image(100, 100, QImage::Format_RGBA8888);
    image.fill(Qt::gray);
    return image;
}();
const QRectF wholeFrame(0, 0, 100, 100);

VideoObjectSelection::Operation polygon(std::vector<VideoObjectSelection::Point> points,
                                        bool keep = true) {
    return {Kind::object, std::move(points), 0, 0, keep};
}

VideoObjectSelection::Operation wholeBox(bool keep = true) {
    return polygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, keep);
}

VideoObjectSelection::Operation dot(double x, double y, double rx, double ry) {
    return {Kind::brush, {{x, y}}, rx, ry, true};
}

// One instance over every pixel of the picture.
test::ScriptedForeground everywhere() {
    return test::ScriptedForeground([](const QImage& picture, const auto&) {
        return test::labelledPicture(picture, [](int, int) { return 1; });
    });
}

// Partly covered cells count as fractions, so the result is an area in cells; the 0.0 start value
// makes the sum a double.
double coverage(const std::vector<std::uint8_t>& mask) {
    return std::accumulate(mask.begin(), mask.end(), 0.0) / 255.0;
}

} // namespace

TEST(VideoObjectSelectionRenderer, OneBrushPointFillsTheEllipseOfItsRadii) {
    const auto mask = VideoObjectSelectionRenderer::brush(dot(0.5, 0.5, 0.1, 0.2), 100, 100);
    // The radii 0.1 and 0.2 become 10 and 20 cells, so the area is about 628 cells; the 3% margin,
    // about 19 cells, allows for the rasterised edge.
    EXPECT_NEAR(coverage(mask), std::numbers::pi * 10 * 20, 0.03 * std::numbers::pi * 10 * 20);
    EXPECT_EQ(mask[50 * 100 + 50], 255);
    EXPECT_EQ(mask[50 * 100 + 62], 0);   // 12 pixels right: outside radius 10
    EXPECT_EQ(mask[68 * 100 + 50], 255); // 18 pixels down: inside radius 20
    // Two points stroke a capsule of the same pen.
    const auto stroke = VideoObjectSelectionRenderer::brush(
        {Kind::brush, {{0.3, 0.5}, {0.7, 0.5}}, 0.1, 0.2, true}, 100, 100);
    // The two half ellipses add up to the same 628 cells, and the middle is 70 - 30 = 40 cells
    // long and 2 * 20 = 40 high, about 2228 in all.
    EXPECT_NEAR(coverage(stroke), std::numbers::pi * 10 * 20 + 40 * 40, 60);
}

TEST(VideoObjectSelectionRenderer, OperationsMergeByMaximumAndByWhatARemovalLeaves) {
    struct Case {
        float first;
        float second;
        bool secondKeeps;
        int expected;
    };
    // A removal scales what is there by the part it leaves: 200 * (255 - 128) / 255 is 99.6,
    // stored as 100, and a full 255 leaves 0. A kept operation takes the larger value, so 128
    // cannot lower 200 but does raise 90.
    for (const Case& c : {Case{200, 128, false, 100}, Case{200, 255, false, 0},
                          Case{200, 128, true, 200}, Case{90, 128, true, 128}}) {
        test::ScriptedForeground finder = everywhere();
        finder.values = {c.first / 255.0f, c.second / 255.0f};
        const auto mask = VideoObjectSelectionRenderer::pixels(
            frame, wholeFrame, 100, 100, {{wholeBox(), wholeBox(c.secondKeeps)}}, finder);
        EXPECT_EQ(mask[50 * 100 + 50], c.expected) << c.first << " then " << c.second;
        EXPECT_EQ(mask[0], c.expected);
    }
}

TEST(VideoObjectSelectionRenderer, APolygonThinnerThanTwoPixelsSelectsNothing) {
    test::ScriptedForeground finder = everywhere();
    // The triangle is 0.015 * 100 = 1.5 pixels wide, so it is dropped before the finder is asked,
    // which the zero observation count confirms.
    const auto mask = VideoObjectSelectionRenderer::pixels(
        frame, wholeFrame, 100, 100, {{polygon({{0.5, 0}, {0.515, 0}, {0.515, 1}})}}, finder);
    EXPECT_EQ(coverage(mask), 0);
    EXPECT_EQ(finder.record->observations.load(), 0);
}

TEST(VideoObjectSelectionRenderer, AFailingObjectLeavesAKeptBrushAloneOrPassesItsError) {
    test::ScriptedForeground failing(
        [](const QImage&, const auto&) -> std::optional<vision::ForegroundInstances::Observation> {
            throw std::runtime_error("no instances");
        });
    const VideoObjectSelection::Operation brush = dot(0.2, 0.2, 0.1, 0.1);
    const auto mask = VideoObjectSelectionRenderer::pixels(frame, wholeFrame, 100, 100,
                                                           {{wholeBox(), brush}}, failing);
    // The polygon's error is swallowed because the kept brush still gives a mask, and the result
    // must equal that brush rendered alone.
    EXPECT_EQ(mask, VideoObjectSelectionRenderer::brush(brush, 100, 100));

    EXPECT_THROW(
        VideoObjectSelectionRenderer::pixels(frame, wholeFrame, 100, 100, {{wholeBox()}}, failing),
        std::runtime_error);
    // The selection is the one that just succeeded, so only the cancelled token can cause the
    // throw: cancellation is not swallowed like a finder error.
    const auto token = CancellationToken::create();
    token->cancel();
    EXPECT_THROW(VideoObjectSelectionRenderer::pixels(frame, wholeFrame, 100, 100,
                                                      {{wholeBox(), brush}}, failing, token),
                 CancelledError);
}

TEST(VideoObjectSelectionRenderer, SizesOutsideOneTo512AndInvalidSelectionsAreRefused) {
    test::ScriptedForeground finder = everywhere();
    // Each pair breaks one limit while the other side stays valid, so width and height are tested
    // separately.
    for (const auto& [width, height] :
         {std::pair{0, 10}, std::pair{10, 0}, std::pair{513, 10}, std::pair{10, 513}})
        test::expectMorvaneError(
            [&] {
                VideoObjectSelectionRenderer::pixels(frame, wholeFrame, width, height,
                                                     {{wholeBox()}}, finder);
            },
            MorvaneError::Case::invalidRange);
    test::expectMorvaneError(
        [&] { VideoObjectSelectionRenderer::pixels(frame, wholeFrame, 10, 10, {}, finder); },
        MorvaneError::Case::invalidRange);
    EXPECT_EQ(
        VideoObjectSelectionRenderer::pixels(frame, wholeFrame, 512, 512, {{wholeBox()}}, finder)
            .size(),
        512u * 512u);
}

// The polygon is the box's left half (frame pixels x 0…50); its crop reaches x = 56. An instance
// is chosen with at least 4 cells inside and at least half of them.
TEST(VideoObjectSelectionRenderer, AnInstanceIsChosenWithFourCellsAndHalfOfItInsideThePolygon) {
    struct Case {
        int inside;
        int outside;
        bool chosen;
    };
    // 3 of 3 fails the four-cell minimum although all of it is inside; 4 of 10 has the four cells
    // but is under half; 5 of 10 shows that exactly half is enough.
    for (const Case& c : {Case{3, 0, false}, Case{4, 6, false}, Case{5, 5, true}, Case{4, 0, true},
                          Case{40, 6, true}}) {
        test::ScriptedForeground finder([&c](const QImage& picture, const auto&) {
            return test::labelledPicture(picture, [&c](int x, int y) {
                if (y == 10 && x >= 5 && x < 5 + c.inside)
                    return 1;
                // Column 53 lies between the polygon's edge at 50 and the crop's edge at 56, so
                // the finder sees these cells but they count as outside.
                if (x == 53 && y >= 20 && y < 20 + c.outside)
                    return 1;
                return 0;
            });
        });
        const auto mask = VideoObjectSelectionRenderer::pixels(
            frame, wholeFrame, 100, 100, {{polygon({{0, 0}, {0.5, 0}, {0.5, 1}, {0, 1}})}}, finder);
        const std::string label =
            std::to_string(c.inside) + " of " + std::to_string(c.inside + c.outside);
        EXPECT_EQ(finder.record->observations.load(), 1) << label;
        if (c.chosen) {
            ASSERT_EQ(finder.record->chosen.size(), 1u) << label;
            EXPECT_EQ(finder.record->chosen[0], std::vector<int>{1}) << label;
            // The whole instance is masked, outside the polygon too.
            EXPECT_EQ(mask[10 * 100 + 5], 255) << label;
            if (c.outside > 0) {
                EXPECT_EQ(mask[20 * 100 + 53], 255) << label;
            }
        } else {
            EXPECT_TRUE(finder.record->chosen.empty()) << label;
            EXPECT_EQ(coverage(mask), 0) << label;
        }
    }
}
